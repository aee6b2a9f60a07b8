#pragma once

#include <string>
#include <vector>

#include "Platform/FileOpener.h"

namespace korvel::test {

// Records the files handed to the desktop instead of starting anything.
class RecordingFileOpener : public FileOpener {
public:
    Task<bool> open(std::string path) override {
        opened.push_back(path);
        co_return opens;
    }
    Task<bool> showInFolder(std::string path) override {
        shown.push_back(path);
        co_return true;
    }
    std::vector<std::string> opened;
    std::vector<std::string> shown;
    bool opens = true;  // false: as a desktop with no application for the type
};

}  // namespace korvel::test
