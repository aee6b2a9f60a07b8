// Kept apart from the opener's coroutine: the link detection and its fuzz
// target use it without the platform plug-ins.
#include <glib.h>

#include "Platform/UrlOpener.h"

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

}  // namespace korvel
