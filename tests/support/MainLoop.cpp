#include "support/MainLoop.h"

namespace korvel::test {

bool iterateUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    bool expired = false;
    guint watchdog = g_timeout_add(timeoutMs, [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(watchdog);
    return done();
}

void iterateFor(unsigned ms) {
    bool expired = false;
    g_timeout_add(ms, [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!expired) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace korvel::test
