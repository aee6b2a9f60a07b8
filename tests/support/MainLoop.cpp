/*
 * Drives the default GLib main context from test code, blocking in each iteration until some
 * source is ready. iterateUntil is the base: drainPending waits through it for a lowest-priority
 * idle, and waitForPaint drains first, then waits through it for a draw signal. The callbacks
 * write to flags on the caller's stack, so a source or handler must be gone before its function
 * returns.
 */
#include "support/MainLoop.h"

namespace korvel::test {

bool iterateUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    bool expired = false;
    // Also wakes the blocking iteration below when nothing else happens.
    guint watchdog = g_timeout_add(
        timeoutMs,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // A watchdog that fired has already removed itself; removing its id again would log a GLib
    // critical.
    if (!expired) g_source_remove(watchdog);
    // Asked once more, so a condition met in the same iteration as the timeout still counts.
    return done();
}

void iterateFor(unsigned ms) {
    bool expired = false;
    g_timeout_add(
        ms,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!expired) g_main_context_iteration(nullptr, TRUE);
}

void drainPending(unsigned timeoutMs) {
    // The lowest priority runs only when nothing more urgent is ready.
    bool reached = false;
    const guint idle = g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &reached, nullptr);
    if (!iterateUntil([&] { return reached; }, timeoutMs)) {
        // The idle is still queued here and points at the local flag.
        g_source_remove(idle);
        ADD_FAILURE() << "the main loop never ran out of work";
    }
}

bool waitForPaint(GtkWidget* widget, const std::function<void()>& paint, unsigned timeoutMs) {
    drainPending(timeoutMs);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    struct Watch {
        const std::function<void()>* paint;
        bool painted = false;
    } watch{&paint};
    // The toplevel's own handler runs after its children were drawn in this frame.
    gulong handler =
        g_signal_connect_after(top, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                   auto* w = static_cast<Watch*>(data);
                                   // The handler stays connected until the wait ends, so later
                                   // frames must not call paint again. An empty function would
                                   // throw if called.
                                   if (!w->painted && *w->paint) (*w->paint)();
                                   w->painted = true;
                                   return FALSE;
                               }),
                               &watch);
    gtk_widget_queue_draw(top);
    const bool painted = iterateUntil([&] { return watch.painted; }, timeoutMs);
    g_signal_handler_disconnect(top, handler);
    return painted;
}

}  // namespace korvel::test
