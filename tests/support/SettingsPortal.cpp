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
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &mock_,
                       &error)) {
        g_printerr("the stand-in portal did not start: %s\n", error->message);
        g_clear_error(&error);
        return;
    }
    if (!waitForOwner(true)) {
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
        waitForOwner(false);
    }
    if (bus_) g_object_unref(bus_);
}

bool SettingsPortal::ownedByMock(const char* owner) const {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", owner), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;  // gone meanwhile
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return GPid(pid) == mock_;
}

// The name may have another owner: the desktop's own portal, which the
// session bus starts on demand for any program of the session that asks (the
// real program does, through GTK). The mock takes the name from it, and it
// gets the name back once the mock is gone.
bool SettingsPortal::waitForOwner(bool mock) {
    struct State {
        const SettingsPortal* portal;
        bool mock;
        bool reached = false;
    } state{this, mock};
    guint watch = g_bus_watch_name_on_connection(
        bus_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
            auto* s = static_cast<State*>(data);
            s->reached = s->portal->ownedByMock(owner) == s->mock;
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* s = static_cast<State*>(data);
            s->reached = !s->mock;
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
