#include "Themes/DesktopAppearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace korvel {

namespace {

// The window becomes active while this runs; an absent portal must not stall it.
constexpr int portalTimeoutMs = 300;

std::optional<Brightness>& pinned() {
    static std::optional<Brightness> value;
    return value;
}

// The portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 has no preference.
std::optional<Brightness> fromPortal() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, portalTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    // Older portals wrap the value in one more variant.
    while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    // No preference (0) is the desktop's default style, which is light.
    std::optional<Brightness> result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        result = g_variant_get_uint32(value) == 1 ? Brightness::dark : Brightness::light;
    g_variant_unref(value);
    return result;
}

// The desktop's own "prefer dark" setting, read before the window first set its own.
std::optional<bool>& desktopPrefersDark() {
    static std::optional<bool> value;
    return value;
}

std::optional<Brightness> fromGtk() {
    // Reading GTK's settings needs an open display; without one there is nothing to ask.
    if (!gdk_screen_get_default()) return std::nullopt;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return std::nullopt;
    gboolean preferDark = FALSE;
    gchar* themeName = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
    if (desktopPrefersDark()) preferDark = *desktopPrefersDark();
    bool darkName = false;
    if (themeName) {
        gchar* lower = g_ascii_strdown(themeName, -1);
        darkName = g_str_has_suffix(lower, "-dark");
        g_free(lower);
        g_free(themeName);
    }
    return (preferDark || darkName) ? Brightness::dark : Brightness::light;
}

}  // namespace

Brightness DesktopAppearance::brightness() {
    if (pinned()) return *pinned();
    if (auto b = fromPortal()) return *b;
    if (auto b = fromGtk()) return *b;
    return Brightness::light;
}

void DesktopAppearance::setToolkitBrightness(Brightness brightness) {
    GtkSettings* settings = gdk_screen_get_default() ? gtk_settings_get_default() : nullptr;
    if (!settings) return;
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (!desktopPrefersDark()) desktopPrefersDark() = current;
    // Setting it, even to the value it has, makes GTK load its whole theme again.
    const gboolean wanted = brightness == Brightness::dark;
    if (current != wanted) g_object_set(settings, "gtk-application-prefer-dark-theme", wanted, nullptr);
}

void DesktopAppearance::setBrightnessForTesting(std::optional<Brightness> brightness) {
    pinned() = brightness;
}

}  // namespace korvel
