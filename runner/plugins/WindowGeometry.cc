#include "plugins/WindowGeometry.h"

#include <algorithm>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Service/SettingsManager.h"

namespace korvel::windowgeometry {

namespace {

constexpr const char* kWidth = "windowWidth";
constexpr const char* kHeight = "windowHeight";
constexpr const char* kMaximized = "windowMaximized";
// Saved this long after the last change: a drag of the window's edge is one write.
constexpr guint kSaveDelayMs = 500;

std::optional<int> storedNumber(const char* key) {
    const std::optional<std::string> value = SettingsManager::getV(key);
    if (!value || value->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const int number = std::stoi(*value, &used);
        if (used != value->size() || number <= 0) return std::nullopt;
        return number;
    } catch (...) {
        return std::nullopt;
    }
}

// The work area of the monitor the window will open on: the pointer's, as
// window managers place new windows, else the primary one.
std::optional<GdkRectangle> workArea(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display))
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
}

struct Tracker {
    GtkWindow* window = nullptr;
    guint saveSource = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool known = false;
};

void save(Tracker* tracker) {
    if (tracker->saveSource) {
        g_source_remove(tracker->saveSource);
        tracker->saveSource = 0;
    }
    if (!tracker->known) return;
    auto& settings = SettingsManager::instance();
    const std::string width = std::to_string(tracker->width), height = std::to_string(tracker->height);
    const char* maximized = tracker->maximized ? "1" : "0";
    if (SettingsManager::getV(kWidth) == width && SettingsManager::getV(kHeight) == height &&
        SettingsManager::getV(kMaximized) == std::string(maximized))
        return;
    settings.setValue(kWidth, width);
    settings.setValue(kHeight, height);
    settings.setValue(kMaximized, std::string(maximized));
    spawn(settings.save());
}

void saveSoon(Tracker* tracker) {
    if (tracker->saveSource) g_source_remove(tracker->saveSource);
    tracker->saveSource = g_timeout_add(
        kSaveDelayMs,
        +[](gpointer data) -> gboolean {
            auto* due = static_cast<Tracker*>(data);
            due->saveSource = 0;
            save(due);
            return G_SOURCE_REMOVE;
        },
        tracker);
}

// The size a restore gives back: not that of a maximized, full-screen or
// tiled window, which the window manager chose.
bool sizeIsOwn(GtkWindow* window) {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdkWindow) return !gtk_window_is_maximized(window);
    const GdkWindowState state = gdk_window_get_state(gdkWindow);
    return !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED));
}

void noteChange(Tracker* tracker) {
    GtkWindow* window = tracker->window;
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) return;
    const bool maximized = gtk_window_is_maximized(window);
    int width = tracker->width, height = tracker->height;
    if (sizeIsOwn(window)) gtk_window_get_size(window, &width, &height);
    if (tracker->known && width == tracker->width && height == tracker->height && maximized == tracker->maximized)
        return;
    tracker->width = width;
    tracker->height = height;
    tracker->maximized = maximized;
    tracker->known = width > 0 && height > 0;
    saveSoon(tracker);
}

}  // namespace

void restore(GtkWindow* window) {
    std::optional<int> width = storedNumber(kWidth), height = storedNumber(kHeight);
    if (width && height) {
        int w = *width, h = *height;
        // A size kept on a larger monitor fits this one.
        if (auto area = workArea(window)) {
            w = std::min(w, area->width);
            h = std::min(h, area->height);
        }
        gtk_window_set_default_size(window, w, h);
    }
    if (SettingsManager::getV(kMaximized) == std::string("1")) gtk_window_maximize(window);
}

void track(GtkWindow* window) {
    auto* tracker = new Tracker{};
    tracker->window = window;
    if (auto width = storedNumber(kWidth), height = storedNumber(kHeight); width && height) {
        tracker->width = *width;
        tracker->height = *height;
        tracker->maximized = SettingsManager::getV(kMaximized) == std::string("1");
        tracker->known = true;
    }
    g_signal_connect_after(window, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
                               noteChange(static_cast<Tracker*>(data));
                           }),
                           tracker);
    g_signal_connect_after(window, "window-state-event",
                           G_CALLBACK(+[](GtkWidget*, GdkEventWindowState*, gpointer data) -> gboolean {
                               noteChange(static_cast<Tracker*>(data));
                               return FALSE;
                           }),
                           tracker);
    // Hidden (closed to the background, or quitting): kept at once.
    g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) { save(static_cast<Tracker*>(data)); }),
                     tracker);
    g_object_weak_ref(
        G_OBJECT(window),
        +[](gpointer data, GObject*) {
            auto* gone = static_cast<Tracker*>(data);
            if (gone->saveSource) g_source_remove(gone->saveSource);
            delete gone;
        },
        tracker);
}

}  // namespace korvel::windowgeometry
