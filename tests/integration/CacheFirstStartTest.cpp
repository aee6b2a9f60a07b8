// A start with stored credentials shows the lists the last run kept in the
// account's local store before the service has answered anything; the
// service's answers then replace them, and without the service they stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Store/AccountStore.h"
#include "ViewControllers/Application.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

using Ids = std::set<std::int64_t>;

template <class Manager>
Ids idsIn(const Manager& manager) {
    Ids ids;
    for (const auto& e : manager.entities()) ids.insert(e->id());
    return ids;
}

Ids storedIds(StoreKind kind) {
    Ids ids;
    if (LocalStore* store = accountStore())
        for (const auto& text : store->rows(kind, 0, 10000))
            ids.insert(nlohmann::json::parse(text).at("id").get<std::int64_t>());
    return ids;
}

struct Lists {
    Ids chats, notifications, events;
    bool operator==(const Lists&) const = default;
};

Lists inMemory() {
    return {idsIn(ChatManager::instance()), idsIn(NotificationManager::instance()), idsIn(EventManager::instance())};
}

Lists inLocalStore() {
    return {storedIds(StoreKind::chats), storedIds(StoreKind::notifications), storedIds(StoreKind::events)};
}

class CacheFirstStartTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        LocalCache::removeAccount("demo");
        // Stored credentials, as a start finds them.
        SettingsManager::instance().setValue("username", "demo");
        SettingsManager::instance().setValue("password", "korvel-demo");
    }
    void TearDown() override {
        for (auto& [event, listener] : heard_) NotifierManager::instance().removeListener(event, listener);
        LocalCache::removeAccount("demo");
        ClientSandboxTest::TearDown();
    }
    // The last run: signed in, everything fetched, so the local store holds it.
    Lists lastRun() {
        signIn();
        EXPECT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
        Lists lists = inMemory();
        EXPECT_FALSE(lists.chats.empty());
        EXPECT_FALSE(lists.notifications.empty());
        EXPECT_FALSE(lists.events.empty());
        EXPECT_EQ(inLocalStore(), lists);
        return lists;
    }

    // What a new process holds: nothing in memory, the file on the disk.
    void forgetMemory() {
        EntityManager::instance().clearAll();
        UserManager::instance().setOwnUser(nullptr);
        for (auto* mark :
             {&ChatManager::instance().lastFetchedTimestamp, &EventManager::instance().lastFetchedTimestamp,
              &NotificationManager::instance().lastFetchedTimestamp})
            mark->reset();
        ChatManager::instance().unreadChatsCount = 0;
        EventManager::instance().unreadEventsCount = 0;
        NotificationManager::instance().unreadCount = 0;
        LoginManager::instance().resetForTesting();
        heardEvents.clear();
        for (auto event :
             {NotifierEvent::chatsUpdated, NotifierEvent::notificationsUpdated, NotifierEvent::eventsUpdated,
              NotifierEvent::badgesShouldUpdate, NotifierEvent::loadingStarted}) {
            auto listener = makeListener([this, event] { heardEvents.insert(event); });
            NotifierManager::instance().addListener(event, listener);
            heard_.emplace_back(event, listener);
        }
    }

    std::set<NotifierEvent> heardEvents;

private:
    std::vector<std::pair<NotifierEvent, Listener>> heard_;
};

TEST_F(CacheFirstStartTest, TheListsShowBeforeAnyAnswerAndTheAnswersKeepThem) {
    Lists last = lastRun();
    std::map<std::int64_t, std::string> names;
    for (const auto& chat : ChatManager::instance().entities()) names[chat->id()] = chat->name;
    int unreadChats = ChatManager::instance().unreadChatsCount;
    std::int64_t unreadNotifications = NotificationManager::instance().unreadCount;
    forgetMemory();
    // Every answer is held back well beyond the first frame.
    control().injectFault({sandbox::FaultKind::headDelay, "", "*", 1000, 1500});

    Task<void> start = Application::init();
    // Right after the start, with no answer yet: the lists, the badges and the
    // signed-in user (whose name direct chats carry) are there, and announced.
    ASSERT_FALSE(start.done());
    EXPECT_EQ(inMemory(), last);
    EXPECT_EQ(heardEvents, (std::set<NotifierEvent>{NotifierEvent::chatsUpdated, NotifierEvent::notificationsUpdated,
                                                    NotifierEvent::eventsUpdated, NotifierEvent::badgesShouldUpdate,
                                                    NotifierEvent::loadingStarted}));
    EXPECT_TRUE(EntityManager::instance().isLoading);  // the title says "Loading data"
    EXPECT_EQ(ChatManager::instance().unreadChatsCount, unreadChats);
    EXPECT_EQ(NotificationManager::instance().unreadCount, unreadNotifications);
    ASSERT_TRUE(UserManager::instance().ownUser());
    // Direct chats are named after the other member: the same names as before.
    for (const auto& chat : ChatManager::instance().entities()) EXPECT_EQ(chat->name, names.at(chat->id()));

    runTask(std::move(start));
    control().clearFaults();
    EXPECT_TRUE(LoginManager::sid());
    EXPECT_FALSE(EntityManager::instance().isLoading);
    EXPECT_EQ(inMemory(), last);
    EXPECT_EQ(inLocalStore(), last);
}

TEST_F(CacheFirstStartTest, RowsGoneOnTheServiceLeaveMemoryAndStoreAfterTheFullFetch) {
    Lists last = lastRun();
    const auto demo = userId("demo");
    // The demo user leaves a group, a post is taken back, an event cancelled.
    const std::int64_t chat = sharedGroup("demo", "anna");
    auto left = control().act(demo, "DELETE", "/conversations/" + std::to_string(chat) + "/users",
                              {{"userIDs[0]", std::to_string(demo)}});
    ASSERT_EQ(left["status"]["code"], 0) << left.dump();
    std::int64_t notification = 0;
    for (const auto& n : NotificationManager::instance().entities())
        if (!n->isTask && n->messageId()) {
            notification = n->id();
            ASSERT_TRUE(control().deleteMessage(*n->messageId()));
            break;
        }
    ASSERT_NE(notification, 0);
    const std::int64_t event = EventManager::instance().entities().front()->id();
    ASSERT_TRUE(control().cancelEvent(event));

    forgetMemory();
    Task<void> start = Application::init();
    EXPECT_TRUE(ChatManager::instance().getById(chat));
    EXPECT_TRUE(NotificationManager::instance().getById(notification));
    EXPECT_TRUE(EventManager::instance().getById(event));
    runTask(std::move(start));

    EXPECT_FALSE(ChatManager::instance().getById(chat));
    EXPECT_FALSE(NotificationManager::instance().getById(notification));
    EXPECT_FALSE(EventManager::instance().getById(event));
    Lists now = inMemory();
    EXPECT_EQ(inLocalStore(), now);
    EXPECT_FALSE(now.chats.count(chat) || now.notifications.count(notification) || now.events.count(event));
    EXPECT_EQ(now.chats.size(), last.chats.size() - 1);
    EXPECT_EQ(now.events.size(), last.events.size() - 1);
}

TEST_F(CacheFirstStartTest, WithTheServiceOutOfReachTheCachedListsStay) {
    Lists last = lastRun();
    forgetMemory();
    stop();

    Task<void> start = Application::init();
    EXPECT_EQ(inMemory(), last);
    runTask(std::move(start));
    EXPECT_FALSE(LoginManager::sid());
    EXPECT_EQ(inMemory(), last);
    EXPECT_EQ(inLocalStore(), last);
    EXPECT_TRUE(heardEvents.count(NotifierEvent::chatsUpdated));
}

}  // namespace
}  // namespace korvel::test
