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
#include "Service/FileManager.h"
#include "Service/NotifierManager.h"
#include "Service/PastedFiles.h"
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
    // Cached rows may be read or gone by now: no badge counts them yet.
    EXPECT_EQ(ChatManager::instance().unreadChatsCount, 0);
    EXPECT_EQ(heardEvents, (std::set<NotifierEvent>{NotifierEvent::chatsUpdated, NotifierEvent::notificationsUpdated,
                                                    NotifierEvent::eventsUpdated, NotifierEvent::badgesShouldUpdate,
                                                    NotifierEvent::loadingStarted}));
    EXPECT_TRUE(EntityManager::instance().isLoading);  // the title says "Loading data"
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
    EXPECT_EQ(ChatManager::instance().unreadChatsCount, unreadChats);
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

// Many chats and notifications: more than one page of each is cached.
class LongCachedListsTest : public CacheFirstStartTest {
protected:
    void SetUp() override {
        CacheFirstStartTest::SetUp();
        auto options = defaultOptions();
        options.scale.chats = 45;
        options.scale.messages = 2;
        options.scale.notifications = 70;
        restart(options);
    }
    // Pages the way scrolling does until `pages` more pages of chats and
    // notifications are in memory (and so in the store).
    void scrollDown(int pages) {
        for (int i = 0; i < pages; ++i) {
            auto chats = ChatManager::instance().updateOrderedEntities();
            auto last = chats.back();
            ASSERT_TRUE(runTask(ChatManager::instance().fetchChats(
                                    {.olderThanId = last->id(),
                                     .olderThanTimestamp = std::to_string(last->sortTimestamp().value_or(0))}))
                            .success());
            auto notifications = NotificationManager::instance().updateOrderedEntities();
            ASSERT_TRUE(
                runTask(EntityManager::instance().fetchAdditionalNotifications(notifications.back())).success());
        }
    }
    // The position of an entity in display order.
    template <class Manager>
    static std::size_t position(const Manager& manager, std::int64_t id) {
        auto ordered = manager.updateOrderedEntities();
        for (std::size_t i = 0; i < ordered.size(); ++i)
            if (ordered[i]->id() == id) return i;
        return ordered.size();
    }
};

TEST_F(LongCachedListsTest, RowsChangedBelowTheFirstPageAreSettledByTheSignInsFetches) {
    {
        SettingsManager::instance().setValue("unreadNotificationsFirst", "1");
        lastRun();
        scrollDown(2);
        auto& chats = ChatManager::instance();
        auto& notifications = NotificationManager::instance();
        // Below the first page: a group the user leaves, a chat read on
        // another device, a notification whose post is taken back.
        const auto demo = userId("demo");
        std::int64_t left = 0, read = 0, gone = 0;
        for (const auto& chat : chats.updateOrderedEntities()) {
            if (position(chats, chat->id()) < 25) continue;
            if (!read && chat->unreadNotificationsCount > 0)
                read = chat->id();
            else if (!left && chat->isGroup)
                left = chat->id();
        }
        // A read one (unread first, the first page holds unread ones only),
        // among those a start reads back (the newest 60).
        const auto inTimeOrder = notifications.AManager<Notification>::updateOrderedEntities();
        for (std::size_t i = 20; i < 50 && i < inTimeOrder.size() && !gone; ++i)
            if (const auto& n = inTimeOrder[i]; !n->isUnread && !n->isTask && n->messageId()) gone = n->id();
        ASSERT_TRUE(left && read && gone) << left << " " << read << " " << gone;
        auto answer = control().act(demo, "DELETE", "/conversations/" + std::to_string(left) + "/users",
                                    {{"userIDs[0]", std::to_string(demo)}});
        ASSERT_EQ(answer["status"]["code"], 0) << answer.dump();
        answer = control().act(demo, "POST", "/notifications", {{"conversationID", std::to_string(read)}});
        ASSERT_EQ(answer["status"]["code"], 0) << answer.dump();
        ASSERT_TRUE(control().deleteMessage(*notifications.getById(gone)->messageId()));

        forgetMemory();
        Task<void> start = Application::init();
        ASSERT_TRUE(chats.getById(left));
        ASSERT_TRUE(chats.getById(read));
        ASSERT_TRUE(notifications.getById(gone));
        runTask(std::move(start));

        EXPECT_FALSE(chats.getById(left));
        ASSERT_TRUE(chats.getById(read));
        EXPECT_EQ(chats.getById(read)->unreadNotificationsCount, 0);
        EXPECT_FALSE(notifications.getById(gone));
        EXPECT_FALSE(chats.hasUnconfirmed());
        EXPECT_FALSE(notifications.hasUnconfirmed());
        // Gone from the store too (which may hold older rows a start does not read).
        EXPECT_FALSE(inLocalStore().chats.count(left));
        EXPECT_FALSE(inLocalStore().notifications.count(gone));
        // The badge counts what the service says is unread, nothing more.
        int unread = 0;
        for (const auto& chat : chats.entities()) unread += chat->unreadNotificationsCount > 0;
        EXPECT_EQ(chats.unreadChatsCount, unread);
    }
}

// An answer to a request of an earlier session, arriving after the memory
// was cleared and another store opened, is dropped.
TEST_F(CacheFirstStartTest, AnAnswerFromAnEarlierSessionIsDropped) {
    signIn();
    LocalCache::openAccount("demo");
    Task<Response> late = ChatManager::instance().fetchChats({});
    // Meanwhile: signed out, another account's store opened.
    EntityManager::instance().clearAll();
    LocalCache::openAccount("someone-else");
    Response answer = runTask(std::move(late));
    EXPECT_FALSE(answer.success());
    EXPECT_EQ(ChatManager::instance().getItemCount(), 0u);
    ASSERT_TRUE(accountStore());
    EXPECT_TRUE(accountStore()->rows(StoreKind::chats, 0, 100).empty());
    LocalCache::removeAccount("someone-else");
}

std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (GDir* dir = g_dir_open(directory.c_str(), 0, nullptr)) {
        while (const gchar* name = g_dir_read_name(dir)) names.emplace_back(name);
        g_dir_close(dir);
    }
    return names;
}

TEST_F(CacheFirstStartTest, SigningOutLeavesNoFileOfTheAccount) {
    runTask(FileManager::instance().init());
    signIn();
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
    ASSERT_TRUE(accountStore());
    const std::string path = accountStore()->path();
    g_file_set_contents((path + ".damaged-20260101T000000Z").c_str(), "x", 1, nullptr);
    const std::string images = *FileManager::instance().cacheDirectory();
    g_mkdir_with_parents(images.c_str(), 0700);
    g_file_set_contents((images + "/0123456789abcdef.png").c_str(), "x", 1, nullptr);
    PastedFiles pasted;  // a composer still open at the sign-out
    ASSERT_TRUE(pasted.write("Pasted.png", "x"));
    ASSERT_FALSE(filesIn(LocalStore::defaultDirectory()).empty());

    SettingsManager::instance().setValue("username", "demo");
    runTask(LoginManager::instance().logout());
    test::iterateUntil([] { return SettingsManager::getV("username").value_or("").empty(); }, 10000);
    EXPECT_EQ(filesIn(LocalStore::defaultDirectory()), std::vector<std::string>{})
        << "the store, its companions, the copies set aside";
    EXPECT_EQ(filesIn(images), std::vector<std::string>{});
    EXPECT_EQ(filesIn(PastedFiles::baseDirectory()), std::vector<std::string>{});
    EXPECT_TRUE(pasted.paths().empty());
}

TEST_F(CacheFirstStartTest, AnotherAccountSigningInFindsNothingOfTheEarlierOne) {
    // The earlier account's password was lost: its store was closed, not removed.
    LocalCache::openAccount("anna");
    ASSERT_TRUE(accountStore());
    accountStore()->setDraft(1, "anna's", std::nullopt);
    const std::string annas = accountStore()->path();
    LocalCache::close();
    signIn();  // demo
    EXPECT_FALSE(g_file_test(annas.c_str(), G_FILE_TEST_EXISTS));
    ASSERT_TRUE(accountStore());
    EXPECT_TRUE(accountStore()->drafts().empty());
    LocalCache::removeAccount("anna");
}

}  // namespace
}  // namespace korvel::test
