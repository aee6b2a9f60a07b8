#pragma once

#include <string>

namespace korvel::test {

// A file's whole contents, or "<missing>" when it cannot be read.
std::string fileContents(const std::string& path);

}  // namespace korvel::test
