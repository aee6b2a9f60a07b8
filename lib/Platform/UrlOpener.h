#pragma once

#include <string>

#include "Core/Task.h"

namespace korvel {

// Hands a link to the desktop's default handler (browser, mail program).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True once the handler has been started.
    virtual Task<bool> open(std::string uri) = 0;
};

// Opens an http, https or mailto link through the registered opener. Other
// schemes (file:, custom handlers) are refused: links come from other users.
// False when refused, when no opener is registered or when opening fails.
Task<bool> openUrl(std::string uri);

// Whether openUrl lets the link through.
bool isOpenableUrl(const std::string& uri);

}  // namespace korvel
