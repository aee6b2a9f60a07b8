/*
 * Runs a python-dbusmock process that owns the desktop portal's name on the session bus, and tells
 * it what Read returns. The constructor connects, spawns the process and waits for the name;
 * answer then installs the reply over the bus; the destructor stops the process and waits for the
 * name to go. A non-zero mock_ stands for a child that still has to be stopped and reaped.
 */
#include "support/SettingsPortal.h"

#include <signal.h>
#include <sys/wait.h>

#include "support/MainLoop.h"

namespace korvel::test {

namespace {
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
}  // namespace

SettingsPortal::SettingsPortal() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return;
    const char* argv[] = {"/usr/bin/python3",
                          "-m",
                          "dbusmock",
                          "--session",
                          kPortalName,
                          kPortalPath,
                          "org.freedesktop.portal.Settings",
                          nullptr};
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD leaves the exit status for the waitpid calls here and in the destructor.
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &mock_,
                       &error)) {
        g_printerr("the stand-in portal did not start: %s\n", error->message);
        g_clear_error(&error);
        return;
    }
    // Spawning returns before the interpreter has claimed its name. If the name does not come in
    // time, the child is reaped and mock_ cleared, so running() is false and the destructor leaves
    // it alone.
    if (!waitForName(true)) {
        kill(mock_, SIGTERM);
        waitpid(mock_, nullptr, 0);
        g_spawn_close_pid(mock_);
        mock_ = 0;
    }
}

SettingsPortal::~SettingsPortal() {
    if (mock_) {
        kill(mock_, SIGTERM);
        waitpid(mock_, nullptr, 0);
        g_spawn_close_pid(mock_);
        // The next test's portal must not meet this one still on the bus.
        waitForName(false);
    }
    if (bus_) g_object_unref(bus_);
}

// The watch reports the current owner state first and changes afterwards, so a name already in the
// wanted state counts too. Each callback sets the flag only if its state is the one asked for.
// Needs a connected bus_ and gives up after 10 seconds.
bool SettingsPortal::waitForName(bool present) {
    struct State {
        bool present;
        bool reached = false;
    } state{present};
    guint watch = g_bus_watch_name_on_connection(
        bus_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* s = static_cast<State*>(data);
            if (s->present) s->reached = true;
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* s = static_cast<State*>(data);
            if (!s->present) s->reached = true;
        },
        &state, nullptr);
    bool reached = iterateUntil([&] { return state.reached; }, 10000);
    g_bus_unwatch_name(watch);
    return reached;
}

bool SettingsPortal::answer(const std::string& value) {
    if (!mock_) return false;
    GError* error = nullptr;
    // Defines Read as taking two strings and returning a variant, with a Python body: the value 1
    // gives "ret = 1". The call blocks for at most 5 seconds.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kPortalName, kPortalPath, "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", "org.freedesktop.portal.Settings", "Read", "ss", "v", ("ret = " + value).c_str()),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        g_printerr("the stand-in portal refused the answer: %s\n", error->message);
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace korvel::test
