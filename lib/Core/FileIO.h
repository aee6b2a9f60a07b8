#pragma once

#include <string>

#include "Core/Task.h"

namespace korvel {

// Reads a whole file on the main loop; throws std::runtime_error naming the
// path when it cannot be read.
Task<std::string> readFile(std::string path);
// Replaces a file's contents (GIO writes a temporary file and renames it);
// throws std::runtime_error naming the path on failure.
Task<void> writeFile(std::string path, std::string contents);

}  // namespace korvel
