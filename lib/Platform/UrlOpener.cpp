/*
 * Checks a link's scheme before looking up the registered opener, so a refused link never reaches
 * it; both early refusals are logged.
 */
#include "Platform/UrlOpener.h"

#include <glib.h>

#include "Core/Log.h"
#include "Platform/Platform.h"

namespace korvel {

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
