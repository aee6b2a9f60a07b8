#pragma once

#include <cstddef>
#include <cstdint>

// What libFuzzer calls with each input; it ships no header that declares it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
