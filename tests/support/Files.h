#pragma once

#include <string>

namespace korvel::test {

// A file's whole contents, or "<missing>" when it cannot be read.
std::string fileContents(const std::string& path);

// A new, empty directory under the tests' temp root, named after `prefix`;
// "" when it cannot be made.
std::string freshDirectory(const std::string& prefix);

// How long a test's own connection to the account's store waits for a lock:
// the program's threads checkpoint the store and merge its search index
// meanwhile, and a reader may meet the moment they hold it, as the program's
// own readers do.
constexpr int kStoreBusyTimeoutMs = 5000;

}  // namespace korvel::test
