// Desktop notifications against python3-dbusmock's notification daemon: what
// reaches the server, replacement and withdrawal by id, and a click sent back
// by the server.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Core/Assets.h"
#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "Entities/Message.h"
#include "Entities/Notification.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "Session/PlatformNotificationManager.h"
#include "support/MainLoop.h"
#include "support/TestServer.h"

namespace korvel {
namespace {

// The name serves as both bus name and interface name in the calls below.
constexpr const char* kDaemon = "org.freedesktop.Notifications";
constexpr const char* kDaemonPath = "/org/freedesktop/Notifications";
// What the daemon announces when started without options.
constexpr const char* kDefaultCapabilities =
    "['body', 'body-markup', 'icon-static', 'image/svg+xml', 'private-synchronous', 'append', "
    "'private-icon-only', 'truncation']";

// The daemon hands numbers back in whatever integer type it keeps them.
guint32 number(GVariant* v) {
    // Notification ids are unsigned 32-bit numbers, so narrowing the wider types loses nothing for
    // a real id.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return static_cast<guint32>(g_variant_get_int32(v));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return static_cast<guint32>(g_variant_get_int64(v));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) return static_cast<guint32>(g_variant_get_uint64(v));
    // Another type fails the test but still needs a return value. In a Notify call, 0 stands for
    // replacing nothing.
    ADD_FAILURE() << "not a number: " << g_variant_get_type_string(v);
    return 0;
}

// A call the daemon received; `serverId` is the id it gave (or kept) for a Notify.
struct DaemonCall {
    // Filled for every logged call. The text fields, replacesId and actions are set for Notify
    // alone, and serverId for Notify and CloseNotification.
    std::string method;
    std::string appName, icon, summary, body;
    guint32 replacesId = 0;
    guint32 serverId = 0;
    // A flat list of key and label in turn: "default", "open korvel", "extra", "Mark as read" are
    // two actions, not four.
    std::vector<std::string> actions;
};

class DesktopNotificationsTest : public testing::Test {
protected:
    // The bus connection comes first because the calls to the daemon need it, and the mark comes
    // last so that calls made during setup are not counted as the test's own.
    void SetUp() override {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus_, nullptr);
        ASSERT_TRUE(test::runTask(manager.init()));
        // User 7 is the sender in showGroupMessage, so her name is the summary the tests expect.
        UserManager::instance().parseUser(nlohmann::json{{"id", 7}, {"displayName", "Anna"}});
        ChatManager::instance().clearAll();
        // The function captures the fixture, while the notifier manager is a singleton that
        // outlives it, so TearDown must take the function out again.
        NotifierManager::instance().setTabSwitcher(
            [this](int index, std::optional<std::int64_t> detail) { tabs.emplace_back(index, detail); });
        // The log holds more than this test's calls. With 12 entries at this point, newCalls
        // starts at index 12, the thirteenth entry.
        mark_ = calls().size();
    }
    void TearDown() override {
        SettingsManager::instance().setValue("pnContent", std::nullopt);
        // A test may have replaced the daemon's answer, and the daemon keeps the replacement, so
        // the default list is put back for the next test.
        setCapabilities(kDefaultCapabilities);
        // Withdrawing comes before the notifier is taken away, while the manager still has a way
        // to reach the server.
        manager.removeAllNotifications();
        manager.setNotifier(nullptr);
        NotifierManager::instance().setTabSwitcher(nullptr);
        ChatManager::instance().clearAll();
        if (bus_) g_object_unref(bus_);
    }

    // Calls the daemon's control interface and blocks for up to 5000 ms. The call consumes
    // floating parameters, and the caller must release the returned value. A null reply type
    // accepts whatever comes back.
    GVariant* mock(const char* method, GVariant* parameters, const GVariantType* reply) {
        GError* error = nullptr;
        GVariant* result =
            g_dbus_connection_call_sync(bus_, kDaemon, kDaemonPath, "org.freedesktop.DBus.Mock", method, parameters,
                                        reply, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        // A failure is recorded here and null is returned, so callers check for null just to avoid
        // using or releasing it.
        if (!result) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return result;
    }

    // Replaces the daemon's GetCapabilities answer (a Python list).
    void setCapabilities(const std::string& list) {
        // The arguments are interface, method name, input signature, output signature and Python
        // code. The daemon returns what the code assigns to ret, for example "ret = ['body',
        // 'icon-static']".
        GVariant* reply =
            mock("AddMethod", g_variant_new("(sssss)", kDaemon, "GetCapabilities", "", "as", ("ret = " + list).c_str()),
                 nullptr);
        if (reply) g_variant_unref(reply);
    }

    // Every call the daemon logged, with the ids it handed out (1, 2, ... for
    // each Notify that replaced nothing).
    std::vector<DaemonCall> calls() {
        std::vector<DaemonCall> out;
        // The reply is a tuple with one array. Each entry holds a timestamp, the method name and
        // the arguments, every argument boxed in a variant.
        g_autoptr(GVariant) reply = mock("GetCalls", nullptr, G_VARIANT_TYPE("(a(tsav))"));
        if (!reply) return out;
        g_autoptr(GVariant) list = g_variant_get_child_value(reply, 0);
        // The log does not contain the ids the daemon returned, so they are counted again from its
        // first Notify. This is why the whole log is walked even when just the newest calls are
        // wanted.
        guint32 nextId = 1;
        for (gsize i = 0; i < g_variant_n_children(list); ++i) {
            g_autoptr(GVariant) call = g_variant_get_child_value(list, i);
            const char* method = nullptr;
            g_autoptr(GVariant) args = nullptr;
            // "&s" borrows the name from the entry, so it is copied into the DaemonCall before the
            // entry is released. "@av" hands over a reference of its own.
            g_variant_get(call, "(t&s@av)", nullptr, &method, &args);
            DaemonCall c{method};
            // Unboxes argument n. The result is a new reference, which the callers hold in
            // g_autoptr variables.
            auto arg = [&](gsize n) {
                g_autoptr(GVariant) boxed = g_variant_get_child_value(args, n);
                return g_variant_get_variant(boxed);
            };
            if (c.method == "Notify") {
                // These are the first six arguments of Notify in their fixed order. The hints and
                // the timeout that follow are not read.
                g_autoptr(GVariant) appName = arg(0), replacesId = arg(1), icon = arg(2), summary = arg(3),
                                    body = arg(4), actions = arg(5);
                c.appName = g_variant_get_string(appName, nullptr);
                c.replacesId = number(replacesId);
                c.icon = g_variant_get_string(icon, nullptr);
                c.summary = g_variant_get_string(summary, nullptr);
                c.body = g_variant_get_string(body, nullptr);
                // g_variant_get_strv allocates just the array, while the strings stay inside the
                // variant. So the array alone is freed and the strings are copied.
                g_autofree const char** names = g_variant_get_strv(actions, nullptr);
                for (const char** n = names; *n; ++n) c.actions.emplace_back(*n);
                // A replacement keeps its id and does not move the counter. Calls replacing 0, 1
                // and 0 on a fresh daemon get the ids 1, 1 and 2.
                c.serverId = c.replacesId ? c.replacesId : nextId++;
            } else if (c.method == "CloseNotification") {
                g_autoptr(GVariant) id = arg(0);
                c.serverId = number(id);
            }
            out.push_back(std::move(c));
        }
        return out;
    }
    // The calls since the test began.
    std::vector<DaemonCall> newCalls() {
        // Fetches the log anew on each use, so the result also covers calls made since the last
        // look. Tests that work in rounds move mark_ forward to see one round.
        auto all = calls();
        return std::vector<DaemonCall>(all.begin() + static_cast<std::ptrdiff_t>(mark_), all.end());
    }

    // The user chooses a button of a notification on the server.
    void invoke(guint32 serverId, const char* action) {
        // The signal carries the notification's id and the key of the action, not its label. Each
        // argument must be boxed in a variant for EmitSignal.
        GVariant* args[] = {g_variant_new_variant(g_variant_new_uint32(serverId)),
                            g_variant_new_variant(g_variant_new_string(action))};
        // This returns once the daemon has taken the request. The signal itself reaches the
        // application through the main loop, so a test has to iterate the loop before it looks for
        // an effect.
        GVariant* reply = mock("EmitSignal",
                               g_variant_new("(sss@av)", kDaemon, "ActionInvoked", "us",
                                             g_variant_new_array(G_VARIANT_TYPE_VARIANT, args, 2)),
                               nullptr);
        if (reply) g_variant_unref(reply);
    }
    // Keeps the order of the log and drops other methods, so an index counts calls of this one
    // method since mark_.
    std::vector<DaemonCall> newCallsOf(const std::string& method) {
        std::vector<DaemonCall> out;
        for (auto& c : newCalls())
            if (c.method == method) out.push_back(c);
        return out;
    }

    // The message id is 900 on every call and the chat need not be known to ChatManager. Tests
    // that need distinct messages build their own.
    void showGroupMessage(std::int64_t chatId, const std::string& text) {
        auto message = std::make_shared<Message>(nlohmann::json{{"id", 900}, {"text", text}, {"senderID", 7}});
        manager.showNotification(message, chatId);
    }

    PlatformNotificationManager& manager = PlatformNotificationManager::instance();
    // Every tab switch asked for, as tab index and detail. A click on a chat's message gives {0,
    // chat id}, and one on a notification gives {2, nullopt}.
    std::vector<std::pair<int, std::optional<std::int64_t>>> tabs;
    GDBusConnection* bus_ = nullptr;
    std::size_t mark_ = 0;
};

TEST_F(DesktopNotificationsTest, ShowsReplacesAndWithdrawsById) {
    // A group's message: the server takes no subtitle, so the group's name is not sent.
    ChatManager::instance().put(std::make_shared<Chat>(nlohmann::json{{"id", 17}, {"name", "Team"}, {"type", 1}}));
    showGroupMessage(17, "Hello");
    showGroupMessage(17, "Are you there?");
    // An event with the same id is a notification of its own, and stays when the chat's goes.
    manager.showNotification(std::make_shared<Event>(nlohmann::json{{"id", 17}, {"title", "Review"}}));
    manager.showNotification(
        std::make_shared<Notification>(nlohmann::json{{"id", 30}, {"task", {{"title", "New task"}}}}));
    manager.removeNotification(NoticeKind::chat, 17);
    manager.removeAllNotifications();

    std::vector<std::string> methods;
    std::vector<DaemonCall> shown, closed;
    for (const auto& c : newCalls()) {
        if (c.method == "Notify") shown.push_back(c);
        if (c.method == "CloseNotification") closed.push_back(c);
        if (c.method == "Notify" || c.method == "CloseNotification") methods.push_back(c.method);
    }
    ASSERT_EQ(methods, (std::vector<std::string>{"Notify", "Notify", "Notify", "Notify", "CloseNotification",
                                                 "CloseNotification", "CloseNotification"}));

    EXPECT_EQ(shown[0].appName, "korvel");
    EXPECT_EQ(shown[0].icon, assetPath("lib/Resources/app_icon_128.png"));
    EXPECT_EQ(shown[0].summary, "Anna");
    EXPECT_EQ(shown[0].body, "Hello");
    EXPECT_EQ(shown[0].replacesId, 0u);
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "open korvel", "extra", "Mark as read"}));
    EXPECT_EQ(shown[1].body, "Are you there?");
    EXPECT_EQ(shown[1].replacesId, shown[0].serverId);
    EXPECT_EQ(shown[2].summary, "");  // the event's creator is unknown
    EXPECT_EQ(shown[2].body, "Review");
    EXPECT_EQ(shown[2].replacesId, 0u);
    EXPECT_EQ(shown[3].body, "New task");
    EXPECT_EQ(shown[3].actions, (std::vector<std::string>{"default", "open korvel"}));
    EXPECT_EQ(shown[3].replacesId, 0u);
    EXPECT_EQ(closed[0].serverId, shown[0].serverId);
    std::set<guint32> rest = {closed[1].serverId, closed[2].serverId};
    EXPECT_EQ(rest, (std::set<guint32>{shown[2].serverId, shown[3].serverId}));

    // A withdrawn id starts a new notification.
    showGroupMessage(17, "Again");
    auto again = newCalls().back();
    EXPECT_EQ(again.method, "Notify");
    EXPECT_EQ(again.replacesId, 0u);
}

TEST_F(DesktopNotificationsTest, TitleIsPlainBodyEscapedOnlyForServersReadingMarkup) {
    // The sender's name contains a tag and an ampersand, so escaping the title by mistake would be
    // visible in each case.
    UserManager::instance().parseUser(nlohmann::json{{"id", 8}, {"displayName", "<i>Bob</i> & Co"}});
    const std::string text = "<b>x</b> < y & <a href=\"h\">z</a>";
    auto message = std::make_shared<Message>(nlohmann::json{{"id", 901}, {"text", text}, {"senderID", 8}});
    struct Case {
        const char* capabilities;  // the server's answer to GetCapabilities
        std::string body;
    } cases[] = {
        {"['body', 'body-markup', 'icon-static']",
         "&lt;b&gt;x&lt;/b&gt; &lt; y &amp; &lt;a href=&quot;h&quot;&gt;z&lt;/a&gt;"},
        {"['body', 'icon-static']", text},
        {"[]", text},
    };
    // The answer changes while the same manager keeps running, so it has to take up the new list.
    // Going on with an earlier answer would escape the body in the second case as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities);
        setCapabilities(c.capabilities);
        manager.showNotification(message, 18);
        auto shown = newCalls().back();
        EXPECT_EQ(shown.method, "Notify");
        EXPECT_EQ(shown.summary, "<i>Bob</i> & Co");
        // In the first case "<b>x</b>" must arrive as "&lt;b&gt;x&lt;/b&gt;", so the server
        // displays the characters the sender typed. Without 'body-markup' the same escapes would
        // be shown literally.
        EXPECT_EQ(shown.body, c.body);
    }
}

TEST_F(DesktopNotificationsTest, ClickOnTheServerOpensTheChat) {
    showGroupMessage(21, "Hi");
    manager.showNotification(std::make_shared<Notification>(nlohmann::json{{"id", 40}}));
    std::vector<DaemonCall> got;
    for (const auto& c : newCalls())
        if (c.method == "Notify") got.push_back(c);
    ASSERT_EQ(got.size(), 2u);
    auto invoke = [&](guint32 serverId) {
        GVariant* args[] = {g_variant_new_variant(g_variant_new_uint32(serverId)),
                            g_variant_new_variant(g_variant_new_string("default"))};
        GVariant* reply = mock("EmitSignal",
                               g_variant_new("(sss@av)", kDaemon, "ActionInvoked", "us",
                                             g_variant_new_array(G_VARIANT_TYPE_VARIANT, args, 2)),
                               nullptr);
        if (reply) g_variant_unref(reply);
    };
    invoke(got[0].serverId);
    ASSERT_TRUE(test::iterateUntil([&] { return !tabs.empty(); }, 5000));
    EXPECT_EQ(tabs, (std::vector<std::pair<int, std::optional<std::int64_t>>>{{0, 21}}));

    // Closing is not a click; a click on the other one opens its tab.
    tabs.clear();
    manager.removeNotification(NoticeKind::chat, 21);
    invoke(got[1].serverId);
    ASSERT_TRUE(test::iterateUntil([&] { return !tabs.empty(); }, 5000));
    EXPECT_EQ(tabs, (std::vector<std::pair<int, std::optional<std::int64_t>>>{{2, std::nullopt}}));
}

// GNOME Shell under Wayland: no default action; the shell raises the window
// and closes the notification as dismissed (reason 2), in either order. A
// button's close is no click.
TEST_F(DesktopNotificationsTest, AShellRaisedClickIsTheDismissalWithTheWindowBecomingActive) {
    // From here on a click arrives as no action at all, so the manager must combine two events,
    // the dismissal and the window becoming active.
    manager.useShellRaisedNotifications("Open", "");
    auto& app = AppStateManager::instance();
    // Sends the server's NotificationClosed signal with the notification's id and reason 2. Like
    // an invoked action, it takes effect when the main loop runs.
    auto closed = [&](guint32 serverId) {
        GVariant* args[] = {g_variant_new_variant(g_variant_new_uint32(serverId)),
                            g_variant_new_variant(g_variant_new_uint32(2))};
        GVariant* reply = mock("EmitSignal",
                               g_variant_new("(sss@av)", kDaemon, "NotificationClosed", "uu",
                                             g_variant_new_array(G_VARIANT_TYPE_VARIANT, args, 2)),
                               nullptr);
        if (reply) g_variant_unref(reply);
    };
    // The id of the newest Notify since mark_, so it must be called after a notification was
    // shown.
    auto shownId = [&] { return newCallsOf("Notify").back().serverId; };
    using Tabs = std::vector<std::pair<int, std::optional<std::int64_t>>>;

    // The window must be inactive first, so that setActive(true) later is a real change.
    app.setActive(false);
    showGroupMessage(21, "Hi");
    const std::vector<std::string> actions = newCallsOf("Notify").back().actions;
    // An offered "default" action would be a second way to report the click, so it must be absent.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "default"), 0);
    closed(shownId());
    // The close reached the notifier once a new message makes a new notification.
    std::int64_t messageId = 901;
    // The close has no visible effect while the window is inactive, so the test probes for it.
    // Every pass sends a message with a new id, 901, 902 and so on, until one replaces nothing,
    // which means the old server id was forgotten.
    bool fresh = false;
    ASSERT_TRUE(test::iterateUntil(
        [&] {
            // Stops further messages if the condition is evaluated again after it was met.
            if (fresh) return true;
            // Moves the mark on each pass, so that a Notify from an earlier pass is not taken for
            // the current one.
            mark_ = calls().size();
            manager.showNotification(
                std::make_shared<Message>(nlohmann::json{{"id", messageId++}, {"text", "Hi"}, {"senderID", 7}}), 21);
            auto shown = newCallsOf("Notify");
            fresh = !shown.empty() && shown.back().replacesId == 0;
            return fresh;
        },
        5000));
    // The dismissal alone is no click: the user may just have swept the notification away.
    EXPECT_TRUE(tabs.empty());
    // Becoming active completes the click. The tab is expected at once, without iterating the main
    // loop.
    app.setActive(true);
    EXPECT_EQ(tabs, (Tabs{{0, 21}}));

    // Active first, closed after.
    tabs.clear();
    app.setActive(false);
    // A different chat than before, so a dismissal left over from the first half would show up as
    // the wrong detail.
    showGroupMessage(22, "Hi");
    app.setActive(true);
    // In this order the close is the event that completes the click. It comes over the bus, so
    // this time the test has to wait.
    closed(shownId());
    ASSERT_TRUE(test::iterateUntil([&] { return !tabs.empty(); }, 5000));
    EXPECT_EQ(tabs, (Tabs{{0, 22}}));
    app.setActive(false);
}

// `korvel --chat ID`: in a first launch the chat opens as the main screen
// first shows; in a running one at once.
TEST_F(DesktopNotificationsTest, AChatNamedOnTheCommandLineOpens) {
    using Tabs = std::vector<std::pair<int, std::optional<std::int64_t>>>;
    // With false the chat is kept for later, because no main screen exists yet that could open it.
    manager.openChatFromCommandLine(31, false);
    EXPECT_TRUE(tabs.empty());
    manager.handleLaunchDetails();
    EXPECT_EQ(tabs, (Tabs{{0, 31}}));
    // The kept chat must be used up by the first call, or showing the main screen again would jump
    // back to it.
    manager.handleLaunchDetails();
    EXPECT_EQ(tabs.size(), 1u) << "opened once";
    // With true the tab opens inside the call, with no need for handleLaunchDetails.
    manager.openChatFromCommandLine(32, true);
    EXPECT_EQ(tabs, (Tabs{{0, 31}, {0, 32}}));
}

// What a notification shows on a screen others may see: the setting applies
// to messages, notifications and reminders alike.
TEST_F(DesktopNotificationsTest, ContentSettingDecidesWhatReachesTheServer) {
    // The reminder is given a title and a start time, so it has both a summary and a body to hide.
    auto event = std::make_shared<Event>(nlohmann::json{{"id", 52}, {"title", "Review"}, {"startTimestamp", 0}});
    struct Shown {
        std::string summary, body;
    };
    const std::string hidden = "korvel: new message";
    struct Case {
        // nullopt stands for a setting never made and must give the same result as
        // "senderAndMessage".
        std::optional<std::string> setting;
        Shown message, notification;
        std::string reminderSummary;
        // Just whether there is a body is compared, not its wording.
        bool reminderBody;  // its time and place
    } cases[] = {
        {std::nullopt, {"Anna", "Hello"}, {"", "New task"}, "Review", true},
        {"senderAndMessage", {"Anna", "Hello"}, {"", "New task"}, "Review", true},
        {"senderOnly", {"Anna", ""}, {hidden, ""}, "Review", false},  // no sender known: nothing to show
        {"nothing", {hidden, ""}, {hidden, ""}, hidden, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(not set)"));
        SettingsManager::instance().setValue("pnContent", c.setting);
        // Moves the mark for each setting, so the three entries read below belong to this round
        // alone.
        mark_ = calls().size();
        showGroupMessage(17, "Hello");
        manager.showNotification(
            std::make_shared<Notification>(nlohmann::json{{"id", 30}, {"task", {{"title", "New task"}}}}));
        manager._showEventReminder(*event);
        auto shown = newCallsOf("Notify");
        // Even with "nothing" all three are still sent. The setting changes what they say, not
        // whether they appear.
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].summary, c.message.summary);
        EXPECT_EQ(shown[0].body, c.message.body);
        EXPECT_EQ(shown[1].summary, c.notification.summary);
        EXPECT_EQ(shown[1].body, c.notification.body);
        // With "senderOnly" the reminder keeps its title "Review" and loses its body, and with
        // "nothing" the title gives way to the general text too.
        EXPECT_EQ(shown[2].summary, c.reminderSummary);
        EXPECT_EQ(!shown[2].body.empty(), c.reminderBody);
        // Ends the round with nothing shown, so the next setting starts with new notifications.
        manager.removeAllNotifications();
    }
}

// "Mark as read" marks the chat read on the service and withdraws the
// notification; a chat read on another device loses its notification here too.
TEST_F(DesktopNotificationsTest, MarkAsReadAndReadElsewhereWithdraw) {
    test::TestServer server;
    server.configureClient();
    // Every request succeeds with status code 0, so marking as read can run through to the
    // withdrawal.
    server.onRequest([](const test::ReceivedRequest&) { return test::Reply{200, R"({"status":{"code":0}})"}; });
    // Makes user 5 the signed-in user, distinct from the sender with id 7. The end of the test
    // takes this back, because UserManager is shared between tests.
    UserManager::instance().parseUser(nlohmann::json{{"id", 5}, {"displayName", "Me"}}, true);
    auto& chats = ChatManager::instance();
    chats.parseChat(nlohmann::json{{"id", 21}, {"name", "Team"}, {"type", 1}, {"unreadNotificationsCount", 2}});
    chats.parseChat(nlohmann::json{{"id", 22}, {"name", "Ops"}, {"type", 1}, {"unreadNotificationsCount", 1}});
    showGroupMessage(21, "Hi");
    showGroupMessage(22, "Deploy?");
    auto shown = newCallsOf("Notify");
    ASSERT_EQ(shown.size(), 2u);

    // "extra" is the key behind the "Mark as read" label. Chat 22 stays unread, so exactly one
    // close may follow.
    invoke(shown[0].serverId, "extra");
    ASSERT_TRUE(test::iterateUntil([&] { return newCallsOf("CloseNotification").size() == 1; }, 5000));
    EXPECT_EQ(newCallsOf("CloseNotification")[0].serverId, shown[0].serverId);
    // An ASSERT, because back() on an empty list of requests would be undefined.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().path, "/v3/notifications");
    EXPECT_NE(server.requests().back().body.find("conversationID=21"), std::string::npos);
    // The local count goes to 0 together with the request, without waiting for the service to
    // report it.
    EXPECT_EQ(chats.getById(21)->unreadNotificationsCount, 0);
    EXPECT_TRUE(tabs.empty());  // the button is not a click

    // The next update shows chat 22 read.
    chats.parseChat(nlohmann::json{{"id", 22}, {"name", "Ops"}, {"type", 1}, {"unreadNotificationsCount", 0}});
    // Parsing the chat with an unread count of 0 must send the close by itself, so there is no
    // wait before this check.
    ASSERT_EQ(newCallsOf("CloseNotification").size(), 2u);
    EXPECT_EQ(newCallsOf("CloseNotification")[1].serverId, shown[1].serverId);
    UserManager::instance().setOwnUser(nullptr);
}

// One notification per chat, replaced by the newest message with the count of
// those waiting, and none left on the screen after signing out.
TEST_F(DesktopNotificationsTest, OnePerChatWithTheCountAndNoneAfterSignOut) {
    // Set for this test and unset at its end, because the settings are shared.
    SettingsManager::instance().setValue("pnChats", "1");
    auto chatWith = [](std::int64_t id, std::int64_t messageId, const std::string& text, std::int64_t unread) {
        return std::make_shared<const Chat>(
            nlohmann::json{{"id", id},
                           {"name", "Team"},
                           {"type", 1},
                           {"unreadNotificationsCount", unread},
                           {"lastMessage", {{"id", messageId}, {"text", text}, {"senderID", 7}}}});
    };
    // raiseNotificationsFor takes a shared list of entities, so each chat is wrapped in a list of
    // one.
    auto raise = [&](std::shared_ptr<const Chat> chat) {
        auto items = std::make_shared<std::vector<std::shared_ptr<const IListEntity>>>();
        items->push_back(chat);
        manager.raiseNotificationsFor(items);
    };
    // One unread message gives the plain text, without a line for the count.
    raise(chatWith(31, 901, "Tour 14?", 1));
    raise(chatWith(31, 902, "Still there?", 3));
    raise(chatWith(32, 903, "Deploy", 2));
    auto shown = newCallsOf("Notify");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].body, "Tour 14?");
    // The count comes from the chat's unread number, not from the notifications raised: this is
    // the second one for chat 31, but 3 messages are waiting.
    EXPECT_EQ(shown[1].body, "3 new messages\nStill there?");
    EXPECT_EQ(shown[1].serverId, shown[0].serverId) << "replaced, not a second one";
    EXPECT_EQ(shown[2].body, "2 new messages\nDeploy");
    EXPECT_NE(shown[2].serverId, shown[0].serverId);

    // The count stays when the text may not be shown, and goes with the sender.
    SettingsManager::instance().setValue("pnContent", "senderOnly");
    // Chat 31 still has its notification from above, so this replaces it and adds none.
    raise(chatWith(31, 904, "secret", 4));
    SettingsManager::instance().setValue("pnContent", "nothing");
    raise(chatWith(32, 905, "secret", 5));
    shown = newCallsOf("Notify");
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[3].body, "4 new messages");
    // With "nothing" even the 5 waiting messages are not mentioned.
    EXPECT_EQ(shown[4].body, "");

    test::runTask(LoginManager::instance().clearUserData());
    auto closed = newCallsOf("CloseNotification");
    // Five Notify calls used two server ids, so signing out must send two closes, one for each
    // chat.
    ASSERT_EQ(closed.size(), 2u);
    // A set, because the order in which the chats are withdrawn does not matter.
    std::set<guint32> ids{closed[0].serverId, closed[1].serverId};
    EXPECT_EQ(ids, (std::set<guint32>{shown[0].serverId, shown[2].serverId}));
    SettingsManager::instance().setValue("pnChats", std::nullopt);
}

// A mention in a chat at "only mentions and quotes" is told like any chat's
// message: one notification for the chat with the count, unless chat
// notifications are off or the chat is open in the active window.
TEST_F(DesktopNotificationsTest, AMentionInAQuietedChatIsShownAsTheChatsNotification) {
    auto message = std::make_shared<Message>(nlohmann::json{{"id", 950}, {"text", "Alex, Rampe 3?"}, {"senderID", 7}});
    auto& app = AppStateManager::instance();
    struct Case {
        const char* what;
        const char* pnChats;
        bool open, background;
        bool shown;
    } cases[] = {
        {"closed chat", "1", false, false, true},
        {"chat notifications off", "0", false, false, false},
        {"open in the active window", "1", true, false, false},
        {"open behind another window", "1", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsManager::instance().setValue("pnChats", c.pnChats);
        if (c.open)
            EntityManager::instance().currentChatId = 44;
        else
            EntityManager::instance().currentChatId.reset();
        app.setActive(!c.background);
        const std::size_t before = newCallsOf("Notify").size();
        DesktopNotices::receivers().mentioned(44, message, 2);
        auto shown = newCallsOf("Notify");
        ASSERT_EQ(shown.size(), before + (c.shown ? 1 : 0));
        if (!c.shown) continue;
        EXPECT_EQ(shown.back().summary, "Anna");
        EXPECT_EQ(shown.back().body, "2 new messages\nAlex, Rampe 3?");
    }
    EntityManager::instance().currentChatId.reset();
    SettingsManager::instance().setValue("pnChats", std::nullopt);
}

}  // namespace
}  // namespace korvel
