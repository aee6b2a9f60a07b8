#include "Platform/UrlOpener.h"

#include <glib.h>

#include "Core/Log.h"
#include "Platform/Platform.h"

namespace korvel {

bool isOpenableUrl(const std::string& uri) {
    char* scheme = g_uri_parse_scheme(uri.c_str());
    if (!scheme) return false;
    char* lower = g_ascii_strdown(scheme, -1);
    std::string s(lower);
    g_free(lower);
    g_free(scheme);
    return s == "http" || s == "https" || s == "mailto";
}

Task<bool> openUrl(std::string uri) {
    if (!isOpenableUrl(uri)) {
        debugLog("url not opened, scheme not allowed: " + uri);
        co_return false;
    }
    UrlOpener* opener = platform::urlOpener();
    if (!opener) {
        debugLog("url not opened, no opener: " + uri);
        co_return false;
    }
    co_return co_await opener->open(std::move(uri));
}

}  // namespace korvel
