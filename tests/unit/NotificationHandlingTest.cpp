// Event reminders on a pinned clock, and clicked or launching notifications
// turned into tab switches. What reaches the real notification server is
// covered in tests/dbus.
#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Core/PlainText.h"
#include "Entities/Message.h"
#include "Entities/Notification.h"
#include "Entities/User.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/SystemLocale.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/PlatformNotificationManager.h"
#include "support/MainLoop.h"
#include "support/RecordingNotifier.h"

namespace korvel {
namespace {

using Tab = std::pair<int, std::optional<std::int64_t>>;

std::int64_t localSeconds(int hour, int minute, int second = 0) {
    GDateTime* t = g_date_time_new_local(2024, 3, 5, hour, minute, second);
    std::int64_t s = g_date_time_to_unix(t);
    g_date_time_unref(t);
    return s;
}

void pinClock(std::int64_t seconds) {
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(seconds)));
}

class NotificationHandlingTest : public testing::Test {
protected:
    void SetUp() override {
        setSystemLocaleForTesting("en_US");
        settings.resetForTesting();
        settings.setValue("pnEvents", "1");
        settings.setValue("eventReminder", "15");
        EventManager::instance().clearAll();
        manager.pendingReminders.clear();
        manager.remindedEvents.clear();
        manager.setNotifier(notifier);
        NotifierManager::instance().setTabSwitcher(
            [this](int index, std::optional<std::int64_t> detail) { tabs.emplace_back(index, detail); });
    }
    void TearDown() override {
        manager.setNotifier(nullptr);
        NotifierManager::instance().setTabSwitcher(nullptr);
        Clock::setNowForTesting(std::nullopt);
        settings.resetForTesting();
        EventManager::instance().clearAll();
    }
    // Stores the event and queues its reminder, as an event fetch does.
    void addEvent(std::int64_t id, std::int64_t start, std::optional<std::string> location) {
        nlohmann::json json{{"id", id}, {"title", "Event " + std::to_string(id)}, {"startTimestamp", start}};
        if (location) json["location"] = *location;
        auto event = std::make_shared<Event>(json);
        EventManager::instance().put(event);
        manager.enqueueEventNotification(*event);
    }
    std::vector<std::string> remindedIds() const {
        std::vector<std::string> ids;
        for (const auto& s : notifier->shown) ids.push_back(s.id);
        return ids;
    }

    SettingsManager& settings = SettingsManager::instance();
    PlatformNotificationManager& manager = PlatformNotificationManager::instance();
    std::shared_ptr<test::RecordingNotifier> notifier = std::make_shared<test::RecordingNotifier>();
    std::vector<Tab> tabs;
};

TEST_F(NotificationHandlingTest, RemindsEachEventOnceWhenItComesWithinTheReminderTime) {
    const std::int64_t now = localSeconds(16, 54);
    pinClock(now);
    addEvent(1, localSeconds(17, 8), "Room 2");  // in 14 minutes
    addEvent(2, localSeconds(17, 10), "");       // in 16 minutes
    manager.checkReminders();
    ASSERT_EQ(remindedIds(), std::vector<std::string>{"event-1"});
    EXPECT_EQ(notifier->shown[0].title, "Event 1");
    EXPECT_EQ(notifier->shown[0].body, "5:08 PM | Room 2");
    EXPECT_EQ(notifier->shown[0].payload, R"({"type":"e","id":1})");
    EXPECT_EQ(manager.pendingReminders, std::set<std::int64_t>{2});

    // A minute later the second is due; fetched again, the first is not reminded twice.
    pinClock(now + 61);
    addEvent(1, localSeconds(17, 8), "Room 2");
    manager.checkReminders();
    ASSERT_EQ(remindedIds(), (std::vector<std::string>{"event-1", "event-2"}));
    EXPECT_EQ(notifier->shown[1].body, "5:10 PM");

    pinClock(now + 600);
    manager.checkReminders();
    EXPECT_EQ(notifier->shown.size(), 2u);
}

// No minute-by-minute check: the manager sleeps until the earliest pending
// reminder is due (in steps of at most 15 minutes) and wakes for it by itself.
TEST_F(NotificationHandlingTest, SleepsUntilTheEarliestReminderIsDue) {
    pinClock(localSeconds(9, 0));
    EXPECT_EQ(manager.rescheduleReminders(), std::nullopt);  // nothing pending, no wake-up
    addEvent(7, localSeconds(9, 40), std::nullopt);
    EXPECT_EQ(manager.rescheduleReminders(), 15 * 60000);  // due at 9:25, a step first
    addEvent(8, localSeconds(9, 20), std::nullopt);
    EXPECT_EQ(manager.rescheduleReminders(), 5 * 60000 + 1);  // due just after 9:05

    // A longer reminder time makes event 8 due now: it is reminded without a check.
    settings.setValue("eventReminder", "30");
    EXPECT_EQ(manager.rescheduleReminders(), 0);
    ASSERT_TRUE(test::iterateUntil([&] { return !notifier->shown.empty(); }, 2000));
    EXPECT_EQ(remindedIds(), std::vector<std::string>{"event-8"});
    EXPECT_EQ(manager.rescheduleReminders(), 10 * 60000 + 1);  // event 7, due just after 9:10

    manager.removeAllNotifications();
    EXPECT_EQ(manager.rescheduleReminders(), std::nullopt);
}

TEST_F(NotificationHandlingTest, RemindsEveryDueEventInOneCheck) {
    pinClock(localSeconds(9, 0));
    addEvent(3, localSeconds(8, 30), "Hall");  // already begun, still stored
    addEvent(4, localSeconds(9, 5), std::nullopt);
    addEvent(5, localSeconds(12, 0), std::nullopt);
    manager.pendingReminders.insert(6);  // no longer stored: stays without effect
    manager.checkReminders();
    EXPECT_EQ(remindedIds(), (std::vector<std::string>{"event-3", "event-4"}));
    EXPECT_EQ(notifier->shown[0].body, "8:30 AM | Hall");
    EXPECT_EQ(manager.pendingReminders, (std::set<std::int64_t>{5, 6}));

    // With event notifications off, withdrawing all and queueing again leaves nothing pending.
    settings.setValue("pnEvents", "0");
    manager.removeAllNotifications();
    EventManager::instance().enqueueAllNotifications();
    EXPECT_TRUE(manager.pendingReminders.empty());
    EXPECT_EQ(notifier->withdrawAllCount, 1);
}

// Chats, posts and events number their ids each from 1: the same number in
// another kind neither replaces a shown notification nor withdraws it, and
// reading a post leaves the event of its number reminded.
TEST_F(NotificationHandlingTest, AnIdOfOneKindLeavesTheOtherKindsAlone) {
    pinClock(localSeconds(9, 0));
    addEvent(5, localSeconds(11, 0), std::nullopt);
    auto& posts = NotificationManager::instance();
    posts.clearAll();
    auto post = [](int status) {
        return nlohmann::json{{"id", 5},
                              {"status", status},
                              {"creationTimestamp", 100},
                              {"type", 1},
                              {"message", {{"id", 50}, {"text", "Post"}}}};
    };
    posts.parseNotification(post(0));
    manager.showNotification(posts.getById(5));
    manager.showNotification(std::make_shared<Event>(nlohmann::json{{"id", 5}, {"title", "Review"}}));
    manager.showNotification(std::make_shared<Message>(nlohmann::json{{"id", 900}, {"text", "Hi"}}), 5);
    ASSERT_EQ(remindedIds(), (std::vector<std::string>{"notification-5", "event-5", "chat-5"}));

    // Read elsewhere: only the post's notification goes.
    posts.parseNotification(post(1));
    EXPECT_EQ(notifier->withdrawn, std::vector<std::string>{"notification-5"});
    EXPECT_EQ(manager.pendingReminders, std::set<std::int64_t>{5});
    manager.removeNotification(NoticeKind::chat, 5);
    EXPECT_EQ(manager.pendingReminders, std::set<std::int64_t>{5});
    manager.removeNotification(NoticeKind::event, 5);
    EXPECT_TRUE(manager.pendingReminders.empty());
    EXPECT_EQ(notifier->withdrawn, (std::vector<std::string>{"notification-5", "chat-5", "event-5"}));
    posts.clearAll();
}

TEST_F(NotificationHandlingTest, ClickedPayloadsSwitchTabs) {
    struct Case {
        std::optional<std::string> payload;
        std::vector<Tab> expected;
    };
    const Case cases[] = {
        {R"({"type":"c","id":17})", {{0, 17}}},
        {R"({"type":"n","id":4})", {{2, std::nullopt}}},
        {R"({"type":"e","id":9})", {{1, std::nullopt}}},
        {R"({"type":"x","id":1})", {}},
        {R"({"type":"c","id":"17"})", {}},
        {R"({"type":"c"})", {}},
        {R"(["c",17])", {}},
        {"not json", {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        tabs.clear();
        manager.onNotificationClicked(c.payload);
        EXPECT_EQ(tabs, c.expected) << c.payload.value_or("<none>");
    }
}

TEST_F(NotificationHandlingTest, LaunchingNotificationIsHandledOnce) {
    notifier->launch = R"({"type":"e","id":3})";
    test::runTask(manager.initLaunchDetails());
    EXPECT_TRUE(tabs.empty());
    manager.handleLaunchDetails();
    manager.handleLaunchDetails();
    EXPECT_EQ(tabs, (std::vector<Tab>{{1, std::nullopt}}));

    notifier->launch = "[]";
    test::runTask(manager.initLaunchDetails());
    EXPECT_FALSE(manager.launchPayload.has_value());
}

// Names and titles from other users reach the desktop without direction
// controls (they would turn its line around), and a body only as its start.
TEST_F(NotificationHandlingTest, TitlesLoseDirectionControlsAndBodiesAreCut) {
    const nlohmann::json sender = {{"id", 77}, {"displayName", "Mal\u202Eroy \u2066X\u2069"}};
    const std::string longBody(1 << 20, 'w');
    manager.showNotification(std::make_shared<Event>(nlohmann::json{{"id", 17}, {"title", "E"}, {"creator", sender}}));
    manager.showNotification(
        std::make_shared<Notification>(nlohmann::json{{"id", 18}, {"title", longBody}, {"creator", sender}}));
    ASSERT_EQ(notifier->shown.size(), 2u);
    for (const auto& shown : notifier->shown) {
        EXPECT_EQ(shown.title.find("\u202E"), std::string::npos);
        EXPECT_EQ(shown.title.find("\u2066"), std::string::npos);
        EXPECT_EQ(shown.title, "Malroy X");
    }
    EXPECT_LE(notifier->shown[1].body.size(), kPreviewChars);

    // A reminder's title is the event's.
    pinClock(localSeconds(9, 50));
    auto event = std::make_shared<Event>(
        nlohmann::json{{"id", 19}, {"title", "Re\u202Eview"}, {"startTimestamp", localSeconds(10, 0)}});
    EventManager::instance().put(event);
    manager.enqueueEventNotification(*event);
    manager.checkReminders();
    ASSERT_EQ(notifier->shown.size(), 3u);
    EXPECT_EQ(notifier->shown[2].title, "Review");
    UserManager::instance().clearAll();
}

}  // namespace
}  // namespace korvel
