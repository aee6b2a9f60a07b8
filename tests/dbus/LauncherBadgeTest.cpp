// The unread count on the application's icon, as a dock hears it on the
// session bus: the LauncherEntry signal with the desktop file's URI, sent as
// the chats' counts change, cleared at sign-out and when the application ends.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityManagers/ChatManager.h"
#include "Service/NotifierManager.h"
#include "Session/LauncherBadge.h"
#include "support/MainLoop.h"

namespace korvel {
namespace {

struct Update {
    std::string path, uri;
    std::int64_t count = -1;
    bool visible = false;
    bool operator==(const Update&) const = default;
};
void PrintTo(const Update& u, std::ostream* out) {
    *out << u.uri << " count " << u.count << (u.visible ? " shown" : " hidden");
}

// A dock: its own connection to the bus, listening for every update.
class Dock {
public:
    Dock() {
        GError* error = nullptr;
        g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            bus_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        if (!bus_) {
            ADD_FAILURE() << (error ? error->message : "no session bus");
            g_clear_error(&error);
            return;
        }
        subscription_ =
            g_dbus_connection_signal_subscribe(bus_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Dock::heard, this, nullptr);
        // The bus has the match rule once it answered a later call.
        g_autoptr(GVariant) id =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }
    ~Dock() {
        if (!bus_) return;
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
    std::vector<Update> updates;

private:
    static void heard(GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant* parameters,
                      gpointer self) {
        Update u{path};
        const char* uri = nullptr;
        GVariant* properties = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
        u.uri = uri;
        g_variant_lookup(properties, "count", "x", &u.count);
        gboolean visible = FALSE;
        g_variant_lookup(properties, "count-visible", "b", &visible);
        u.visible = visible;
        g_variant_unref(properties);
        static_cast<Dock*>(self)->updates.push_back(u);
    }
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
};

constexpr const char* kAppId = "org.korvel.BadgeTest";

Update update(std::int64_t count) {
    return {LauncherBadge::objectPath(kAppId), "application://org.korvel.BadgeTest.desktop", count, count > 0};
}

class LauncherBadgeTest : public testing::Test {
public:
    void chat(std::int64_t id, std::int64_t unread, bool muted = false) {
        ChatManager::instance().parseChat(nlohmann::json{{"id", id},
                                                         {"name", "Chat " + std::to_string(id)},
                                                         {"type", 1},
                                                         {"unreadNotificationsCount", muted ? 0 : unread},
                                                         {"silentNotificationsCount", muted ? unread : 0},
                                                         {"notificationStatus", muted ? 2 : 1}});
        NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
    }

protected:
    void SetUp() override { ChatManager::instance().clearAll(); }
    void TearDown() override {
        LauncherBadge::instance().stop();
        ChatManager::instance().clearAll();
    }
    bool heardUpTo(Dock& dock, std::size_t n) {
        return test::iterateUntil([&] { return dock.updates.size() >= n; });
    }
};

TEST_F(LauncherBadgeTest, TheIconCountsTheUnreadMessagesAndIsClearedAtSignOut) {
    Dock dock;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    LauncherBadge::instance().start(bus, kAppId);
    g_object_unref(bus);
    // A start says what it knows, so a badge a crashed run left goes.
    ASSERT_TRUE(heardUpTo(dock, 1));
    chat(1, 3);
    chat(2, 2);
    chat(3, 4, /*muted=*/true);  // muted: in the muted style in the list, not on the icon
    ASSERT_TRUE(heardUpTo(dock, 3));
    // Read here or elsewhere: the count follows.
    chat(1, 0);
    ASSERT_TRUE(heardUpTo(dock, 4));
    LauncherBadge::instance().clear();
    ASSERT_TRUE(heardUpTo(dock, 5));
    EXPECT_EQ(dock.updates, (std::vector<Update>{update(0), update(3), update(5), update(2), update(0)}));
}

TEST_F(LauncherBadgeTest, TheApplicationsEndClearsTheIcon) {
    Dock dock;
    GApplication* application = g_application_new(kAppId, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication* app, gpointer self) {
                         LauncherBadge::instance().start();
                         static_cast<LauncherBadgeTest*>(self)->chat(1, 7);
                         g_application_quit(app);
                     }),
                     this);
    char name[] = "badge-test";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(g_application_run(application, 1, argv), 0);
    g_object_unref(application);
    ASSERT_TRUE(heardUpTo(dock, 3));
    EXPECT_EQ(dock.updates, (std::vector<Update>{update(0), update(7), update(0)}));
}

}  // namespace
}  // namespace korvel
