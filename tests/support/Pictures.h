#pragma once

#include <string>

namespace korvel::test {

// A PNG file's bytes: width × height pixels of one colour.
std::string png(int width, int height, unsigned rgba);
// A valid black-and-white PNG of width × height pixels, all black: one bit a
// pixel compresses 30000 × 30000 to about 100 KB (3.6 GB once decoded).
std::string hugePng(int width, int height);

}  // namespace korvel::test
