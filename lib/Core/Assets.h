#pragma once

#include <string>

namespace korvel {

// The path of a file shipped with the program, by its key ("lib/Resources/x.png").
// Shipped files live in share/korvel/ beside the program's bin/ directory.
std::string assetPath(const std::string& key);
// Where the shipped files are; tests point it at the build tree.
std::string assetRoot();
void setAssetRootForTesting(const std::string& root);

}  // namespace korvel
