/*
 * Turns network changes and the end of a system sleep into calls of one callback. start() stores
 * the callback and, the first time only, connects to the network monitor and requests the system
 * bus without waiting for it; onSystemBus() then subscribes to the sleep signal. The handlers look
 * the callback up in the shared Watch at each event, so a later start() replaces it without
 * connecting again.
 */
#include "Session/ConnectivityWatch.h"

#include <gio/gio.h>

#include <string>

#include "Core/Log.h"

namespace korvel::ConnectivityWatch {

namespace {

struct Watch {
    Wake wake;
    GDBusConnection* systemBus = nullptr;
    bool installed = false;
};

Watch& watch() {
    static Watch* w = new Watch();
    return *w;
}

void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer) {
    debugLog(std::string("network changed, available: ") + (available ? "yes" : "no"));
    if (watch().wake) watch().wake(false);
}

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    // The signal comes twice, with true before the sleep and false after it; only the second is a
    // resume.
    if (sleeping) return;
    debugLog("resumed from sleep");
    if (watch().wake) watch().wake(true);
}

void onSystemBus(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        debugLog(std::string("no system bus, resume not watched: ") + error->message);
        g_error_free(error);
        return;
    }
    watch().systemBus = bus;  // kept for the process's life
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       &onPrepareForSleep, nullptr, nullptr);
}

}  // namespace

void start(Wake wake) {
    Watch& w = watch();
    w.wake = std::move(wake);
    if (w.installed) return;
    // Set before the bus has answered, so a second start() in the meantime does not subscribe
    // twice.
    w.installed = true;
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(&onNetworkChanged), nullptr);
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, &onSystemBus, nullptr);
}

}  // namespace korvel::ConnectivityWatch
