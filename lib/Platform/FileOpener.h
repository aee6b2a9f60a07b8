#pragma once

#include <string>

#include "Core/Task.h"

namespace korvel {

// Hands a downloaded file to the desktop: its default application, or the
// file manager showing it. Whether the file may be opened at all is the
// caller's decision.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // True once the application has been started.
    virtual Task<bool> open(std::string path) = 0;
    // True once the file manager was asked to show it.
    virtual Task<bool> showInFolder(std::string path) = 0;
};

}  // namespace korvel
