#pragma once

#include <string>
#include <vector>

#include "Platform/UrlOpener.h"

namespace korvel::test {

// Records the links handed to the desktop instead of opening them.
class RecordingOpener : public UrlOpener {
public:
    Task<bool> open(std::string uri) override {
        opened.push_back(uri);
        co_return true;
    }
    std::vector<std::string> opened;
};

}  // namespace korvel::test
