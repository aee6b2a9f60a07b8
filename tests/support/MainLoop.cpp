#include "support/MainLoop.h"

#include <algorithm>
#include <utility>
#include <vector>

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

namespace {

// Notes whether a widget of `top` was given a size, or any scroll adjustment
// changed, since `moved` was last cleared.
class LayoutWatch {
public:
    explicit LayoutWatch(GtkWidget* top) : top_(top), adjustmentClass_(g_type_class_ref(GTK_TYPE_ADJUSTMENT)) {
        // The class holds the signals: the first adjustment of the process may come later.
        allocate_ = g_signal_lookup("size-allocate", GTK_TYPE_WIDGET);
        allocateHook_ = g_signal_add_emission_hook(allocate_, 0, &LayoutWatch::onAllocate, this, nullptr);
        for (const char* name : {"changed", "value-changed"}) {
            const guint id = g_signal_lookup(name, GTK_TYPE_ADJUSTMENT);
            adjustmentHooks_.emplace_back(id,
                                          g_signal_add_emission_hook(id, 0, &LayoutWatch::onAdjustment, this, nullptr));
        }
    }
    ~LayoutWatch() {
        g_signal_remove_emission_hook(allocate_, allocateHook_);
        for (const auto& [id, hook] : adjustmentHooks_) g_signal_remove_emission_hook(id, hook);
        g_type_class_unref(adjustmentClass_);
    }
    LayoutWatch(const LayoutWatch&) = delete;
    LayoutWatch& operator=(const LayoutWatch&) = delete;

    bool moved = false;

private:
    static gboolean onAllocate(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
        auto* watch = static_cast<LayoutWatch*>(data);
        auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
        if (gtk_widget_get_toplevel(widget) == watch->top_) watch->moved = true;
        return TRUE;
    }
    static gboolean onAdjustment(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
        static_cast<LayoutWatch*>(data)->moved = true;
        return TRUE;
    }

    GtkWidget* top_;
    gpointer adjustmentClass_;
    guint allocate_ = 0;
    gulong allocateHook_ = 0;
    std::vector<std::pair<guint, gulong>> adjustmentHooks_;
};

// The window system has mapped the window (GTK paints into it before it hears so).
bool onScreen(GtkWidget* top) {
    GdkWindow* window = gtk_widget_get_window(top);
    return window && !(gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN);
}

}  // namespace

bool waitForPaint(GtkWidget* widget, const std::function<void()>& paint, unsigned timeoutMs) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    LayoutWatch watch(top);
    struct Frame {
        GtkWidget* widget;
        LayoutWatch* watch;
        const std::function<void()>* paint;
        bool painted = false;
        bool settled = false;
    } frame{widget, &watch, &paint};
    // The toplevel's own handler runs after its children were drawn in this
    // frame, and after the frame's layout phase.
    const gulong handler =
        g_signal_connect_after(top, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                   auto* f = static_cast<Frame*>(data);
                                   if (f->painted) return FALSE;
                                   f->painted = true;
                                   f->settled = !f->watch->moved && gtk_widget_get_mapped(f->widget) &&
                                                onScreen(gtk_widget_get_toplevel(f->widget));
                                   if (f->settled && *f->paint) (*f->paint)();
                                   return FALSE;
                               }),
                               &frame);
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    auto remainingMs = [&] { return unsigned(std::max<gint64>(1, (deadline - g_get_monotonic_time()) / 1000)); };
    while (!frame.settled && g_get_monotonic_time() < deadline) {
        watch.moved = false;
        frame.painted = false;
        // Idles may queue layout or rows; what they change counts against this frame.
        drainPending(remainingMs());
        gtk_widget_queue_draw(top);
        if (!iterateUntil([&] { return frame.painted; }, remainingMs())) break;
    }
    g_signal_handler_disconnect(top, handler);
    if (!frame.settled)
        ADD_FAILURE() << "the window of a " << G_OBJECT_TYPE_NAME(widget) << " did not settle within " << timeoutMs
                      << " ms" << (gtk_widget_get_mapped(widget) ? "" : " (the widget is not mapped)");
    return frame.settled;
}

}  // namespace korvel::test
