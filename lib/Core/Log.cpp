#include "Core/Log.h"

#include <glib.h>

#include <exception>
#include <string>

#include "Core/Task.h"

namespace korvel {

void debugLog(std::string_view message) {
    if (!debugLogEnabled()) return;
    // Keep it to one line whatever the message holds.
    std::string line;
    line.reserve(message.size());
    for (char c : message) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    g_log("korvel", G_LOG_LEVEL_DEBUG, "%s", line.c_str());
}

bool debugLogEnabled() {
    return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, "korvel");
}

namespace detail {
void logDetachedException(std::exception_ptr e) noexcept {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        debugLog(std::string("task failed: ") + ex.what());
    } catch (...) {
        debugLog("task failed: unknown exception");
    }
}
}  // namespace detail

}  // namespace korvel
