// The data layer against the stand-in service over real TLS.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "Core/Clock.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/FetchRetry.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Server.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "Session/PlatformNotificationManager.h"
#include "Session/UpdateManager.h"
#include "Store/AccountStore.h"
#include "main.h"
#include "support/MainLoop.h"
#include "support/RecordingNotifier.h"

using namespace korvel;
using korvel::test::runTask;

namespace {

class DataLayerTest : public test::ClientSandboxTest {
protected:
    std::shared_ptr<test::RecordingNotifier> notifier = std::make_shared<test::RecordingNotifier>();
    std::map<NotifierEvent, int> published;
    ListenerRegistration listeners;

    void SetUp() override {
        ClientSandboxTest::SetUp();
        PlatformNotificationManager::instance().setNotifier(notifier);
        for (auto e : {NotifierEvent::chatsUpdated, NotifierEvent::badgesShouldUpdate, NotifierEvent::loginUpdated,
                       NotifierEvent::loadingStarted, NotifierEvent::loadingFinished, NotifierEvent::eventsUpdated,
                       NotifierEvent::newAppVersionAvailable})
            listeners.listen(e, [this, e] { ++published[e]; });
    }
    void TearDown() override {
        listeners.clear();
        PlatformNotificationManager::instance().setNotifier(nullptr);
        ClientSandboxTest::TearDown();
    }
    // What the fetches raised: the reminders of seeded events that are due
    // come on their own timer, whenever it fires.
    std::vector<test::RecordingNotifier::Shown> raised() const {
        const auto& reminded = PlatformNotificationManager::instance().remindedEvents;
        std::vector<test::RecordingNotifier::Shown> out;
        for (const auto& shown : notifier->shown)
            if (!(shown.id.starts_with("event-") && reminded.contains(std::stoll(shown.id.substr(6)))))
                out.push_back(shown);
        return out;
    }
};

TEST_F(DataLayerTest, LoginRefusedAndExpiredSessions) {
    Response refused = runTask(LoginManager::instance().login(std::string("demo"), std::string("wrong")));
    EXPECT_EQ(refused.statusCode(), 1113);
    EXPECT_FALSE(LoginManager::sid());
    EXPECT_EQ(published[NotifierEvent::loginUpdated], 1);

    signIn();
    EXPECT_EQ(UserManager::instance().ownUser()->id(), userId("demo"));

    // An expired session: one re-login, then the call again.
    control().expireSessions();
    std::string oldSid = *LoginManager::sid();
    ChatPtr chat = runTask(ChatManager::instance().createChat(
        UserManager::instance().parseUser(nlohmann::json{{"id", userId("felix")}, {"displayName", "Felix"}})));
    ASSERT_TRUE(chat);
    EXPECT_NE(*LoginManager::sid(), oldSid);

    // The re-login refused: only the password is forgotten.
    auto& settings = SettingsManager::instance();
    settings.setValue("username", "demo");
    settings.setValue("password", "korvel-demo");
    runTask(LoginManager::instance().login(std::string("demo"), std::string("changed-elsewhere")));
    Response r = runTask(LoginManager::instance().loginIfFailed(
        [] { return NotificationManager::instance().listenForNotificationUpdates(false); }));
    EXPECT_EQ(r.statusCode(), 1113);
    test::iterateUntil([&] { return !settings.hasLoginCredentials(); }, 5000);
    EXPECT_EQ(SettingsManager::getV("password"), "");
    EXPECT_EQ(SettingsManager::getV("username"), "demo");
}

TEST_F(DataLayerTest, LogoutWhileServiceIsGoneClearsCredentials) {
    signIn();
    auto& settings = SettingsManager::instance();
    settings.setValue("username", "demo");
    settings.setValue("password", "korvel-demo");
    sb().stop();
    runTask(LoginManager::instance().logout());
    test::iterateUntil([&] { return !settings.hasLoginCredentials(); }, 5000);
    EXPECT_EQ(SettingsManager::getV("username"), "");
    EXPECT_FALSE(LoginManager::sid());
}

// Nothing of a signed-out account goes on asking the service: the polling
// stops, a list waiting for its retry waits no more, the stores are empty.
TEST_F(DataLayerTest, SignOutEndsThePollingAndTheListRetries) {
    signIn();
    auto& settings = SettingsManager::instance();
    settings.setValue("username", "demo");
    settings.setValue("password", "korvel-demo");
    control().injectFault({.kind = sandbox::FaultKind::malformedJson, .path = "/users/*/events", .count = 1 << 30});
    setFetchRetryDelaysForTesting({.firstMs = 600000, .longestMs = 600000});
    runTask(EntityManager::instance().fetchAll());
    ASSERT_TRUE(fetchRetryPending(FetchList::events));
    ASSERT_GT(ChatManager::instance().getItemCount(), 0u);
    UpdateManager::instance().startForegroundUpdates();

    runTask(LoginManager::instance().logout());
    ASSERT_TRUE(test::iterateUntil([&] { return !settings.hasLoginCredentials(); }, 5000));
    EXPECT_FALSE(UpdateManager::instance().running());
    EXPECT_FALSE(fetchRetryPending(FetchList::events));
    EXPECT_EQ(ChatManager::instance().getItemCount(), 0u);
    EXPECT_EQ(EventManager::instance().getItemCount(), 0u);
    setFetchRetryDelaysForTesting({});
}

// Each account's changes are told by a mark of its own. The one signed in
// after another hears of its changes from the start, however far the other
// one's mark had got.
TEST_F(DataLayerTest, TheNextAccountHearsOfItsChangesFromTheStart) {
    signIn();
    auto& notifications = NotificationManager::instance();
    // A chat of `member` that `outsider` is not in, and another member of it.
    auto chatWithout = [&](const std::string& member, const std::string& outsider) {
        for (const sandbox::Chat* c : sb().service().store.chatsOf(userId(member)))
            if (!c->isMember(userId(outsider)))
                for (const char* other : {"anna", "clara", "david", "elena", "felix", "greta"})
                    if (other != member && c->isMember(userId(other))) return std::pair{c->id, userId(other)};
        ADD_FAILURE() << "no chat of " << member << " without " << outsider;
        return std::pair<sandbox::Id, sandbox::Id>{0, 0};
    };
    // Changes in quick succession move a mark past the clock, one per change.
    auto [demosChat, demosPoster] = chatWithout("demo", "ben");
    for (int i = 0; i < 30; ++i) control().postMessage(demosPoster, demosChat, "Nachricht " + std::to_string(i));
    ASSERT_TRUE(notifications.handleListenerResponse(runTask(notifications.listenForNotificationUpdates(false))));
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll()));

    runTask(LoginManager::instance().logout());
    ASSERT_TRUE(test::iterateUntil([] { return !LoginManager::instance().username(); }, 5000));
    Response r = runTask(LoginManager::instance().login(std::string("ben"), std::string("korvel-demo")));
    ASSERT_TRUE(r.success());
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll()));
    notifications.handleListenerResponse(runTask(notifications.listenForNotificationUpdates(false)));
    auto [bensChat, bensPoster] = chatWithout("ben", "demo");
    control().postMessage(bensPoster, bensChat, "Für Ben");
    EXPECT_TRUE(notifications.handleListenerResponse(runTask(notifications.listenForNotificationUpdates(false))));
}

TEST_F(DataLayerTest, FullFetchThenTheRoadOfANewMessage) {
    signIn();
    EXPECT_TRUE(runTask(EntityManager::instance().fetchAll()));
    EXPECT_EQ(published[NotifierEvent::loadingStarted], 1);
    EXPECT_EQ(published[NotifierEvent::loadingFinished], 1);
    EXPECT_FALSE(EntityManager::instance().isLoading);
    EXPECT_GT(ChatManager::instance().getItemCount(), 0u);
    EXPECT_GT(EventManager::instance().getItemCount(), 0u);
    EXPECT_GT(NotificationManager::instance().getItemCount(), 0u);
    EXPECT_TRUE(raised().empty());  // a full fetch raises nothing
    ASSERT_TRUE(accountStore());
    EXPECT_EQ(accountStore()->marks()["emLastFetchedChats"], ChatManager::instance().lastFetchedTimestamp);
    EXPECT_FALSE(SettingsManager::getV("emLastFetchedChats"));

    // Another user writes; the listen call answers; the update fetch files it.
    auto& notifications = NotificationManager::instance();
    notifications.handleListenerResponse(runTask(notifications.listenForNotificationUpdates(false)));
    sandbox::Id chat = sharedGroup("demo", "anna");
    Task<Response> listen = notifications.listenForNotificationUpdates(true);
    control().postMessage(userId("anna"), chat, "Neue Nachricht von Anna");
    ASSERT_TRUE(notifications.handleListenerResponse(runTask(std::move(listen))));
    published.clear();
    EXPECT_TRUE(runTask(EntityManager::instance().fetchAll(true)));
    EXPECT_GE(published[NotifierEvent::chatsUpdated], 1);
    EXPECT_GE(published[NotifierEvent::badgesShouldUpdate], 1);
    EXPECT_EQ(published[NotifierEvent::loadingStarted], 0);
    ASSERT_EQ(raised().size(), 1u);
    EXPECT_EQ(raised()[0].id, noticeId(NoticeKind::chat, chat));
    EXPECT_EQ(raised()[0].body, "3 new messages\nNeue Nachricht von Anna");
    EXPECT_EQ(raised()[0].payload, "{\"type\":\"c\",\"id\":" + std::to_string(chat) + "}");
    EXPECT_EQ(ChatManager::instance().updateOrderedEntities().front()->id(), chat);

    // The same chat open in the foreground raises nothing; in the background it does.
    EntityManager::instance().currentChatId = chat;
    AppStateManager::instance().setActive(true);
    control().postMessage(userId("anna"), chat, "Noch eine");
    runTask(EntityManager::instance().fetchAll(true));
    EXPECT_EQ(raised().size(), 1u);
    AppStateManager::instance().setActive(false);
    control().postMessage(userId("anna"), chat, "Und noch eine");
    runTask(EntityManager::instance().fetchAll(true));
    EXPECT_EQ(raised().size(), 2u);
}

TEST_F(DataLayerTest, PagingChatsAndMessagesToTheEnd) {
    signIn();
    auto& chats = ChatManager::instance();
    runTask(chats.fetchChats({}));
    for (int pages = 0; pages < 50; ++pages) {
        auto ordered = chats.updateOrderedEntities();
        std::size_t before = chats.getItemCount();
        auto last = ordered.back();
        runTask(chats.fetchChats(
            {.olderThanId = last->id(), .olderThanTimestamp = std::to_string(last->sortTimestamp().value_or(0))}));
        if (chats.getItemCount() == before) break;
    }
    EXPECT_EQ(chats.getItemCount(), sb().service().store.chatsOf(userId("demo")).size());

    auto& messages = MessageManager::instance();
    sandbox::Id chat = sharedGroup("demo", "anna");
    for (int i = 0; i < 30; ++i) control().postMessage(userId("anna"), chat, "m" + std::to_string(i));
    runTask(messages.fetchMessages(chat));
    EXPECT_EQ(messages.getAllMessagesOrdered(chat).size(), 20u);
    for (int pages = 0; pages < 20; ++pages) {
        auto oldest = messages.getAllMessagesOrdered(chat).back();
        std::size_t before = messages.getAllMessagesOrdered(chat).size();
        runTask(messages.fetchMessages(
            chat,
            {.olderThanId = oldest->id(), .olderThanTimestamp = std::to_string(oldest->sentTimestamp.value_or(0))}));
        if (messages.getAllMessagesOrdered(chat).size() == before) break;
    }
    EXPECT_GE(messages.getAllMessagesOrdered(chat).size(), 30u);
}

TEST_F(DataLayerTest, PageFetchesMoveNoMarkSoTheNextUpdateSeesEarlierChanges) {
    // The service's clock is ours: each step a few seconds after the last.
    const auto start = std::chrono::time_point_cast<std::chrono::seconds>(Clock::now()) + std::chrono::seconds(60);
    auto at = [&](int s) { Clock::setNowForTesting(start + std::chrono::seconds(s)); };
    at(0);
    signIn();
    auto& chats = ChatManager::instance();
    auto& notifications = NotificationManager::instance();
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll()));
    test::iterateFor(200);  // the follow-up page of notifications, if any
    const auto chatMark = chats.lastFetchedTimestamp;
    const auto notificationMark = notifications.lastFetchedTimestamp;

    // Another user writes and posts; then the user scrolls both lists to their end.
    at(10);
    sandbox::Id chat = sharedGroup("demo", "anna");
    control().postMessage(userId("anna"), chat, "Vor dem Blättern");
    sandbox::Id post = control().createPost(userId("anna"), {userId("demo")}, "Betreff", "Vor dem Blättern");
    ASSERT_NE(post, 0);
    at(20);
    auto lastChat = chats.updateOrderedEntities().back();
    runTask(chats.fetchChats(
        {.olderThanId = lastChat->id(), .olderThanTimestamp = std::to_string(lastChat->sortTimestamp().value_or(0))}));
    runTask(EntityManager::instance().fetchAdditionalNotifications(notifications.updateOrderedEntities().back()));
    EXPECT_EQ(chats.lastFetchedTimestamp, chatMark);
    EXPECT_EQ(notifications.lastFetchedTimestamp, notificationMark);

    // The update fetch still asks from before the changes and files both.
    at(30);
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(true)));
    ASSERT_TRUE(chats.getById(chat));
    ASSERT_TRUE(chats.getById(chat)->lastMessage);
    EXPECT_EQ(chats.getById(chat)->lastMessage->mainText(), "Vor dem Blättern");
    bool filed = false;
    for (const auto& n : notifications.entities()) filed = filed || n->messageId() == post;
    EXPECT_TRUE(filed);
    bool raised = false;
    for (const auto& shown : notifier->shown) raised = raised || shown.id == noticeId(NoticeKind::chat, chat);
    EXPECT_TRUE(raised);
}

TEST_F(DataLayerTest, AListThatKeepsFailingIsRetriedOnItsOwnBackOff) {
    auto options = defaultOptions();
    options.holdSeconds = 30;  // as long as the test: a listen call answers only a change
    restart(options);
    signIn();
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll()));
    const std::string eventsPath = "/users/" + std::to_string(userId("demo")) + "/events";
    std::map<std::string, std::vector<std::int64_t>> calls;  // path → arrival in ms
    sb().server().setCallObserver(
        [&](const std::string&, const std::string& path) { calls[path].push_back(g_get_monotonic_time() / 1000); });
    // The events list fails from now on, with a spoilt answer every time.
    control().injectFault({.kind = sandbox::FaultKind::malformedJson, .path = "/users/*/events", .count = 1 << 30});
    setFetchRetryDelaysForTesting({.firstMs = 150, .longestMs = 600});
    sandbox::Id chat = sharedGroup("demo", "anna");
    auto& notifications = NotificationManager::instance();
    notifications.handleListenerResponse(runTask(notifications.listenForNotificationUpdates(false)));
    auto& updates = UpdateManager::instance();
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 800, .abandonMs = 300000});
    updates.startForegroundUpdates();

    // A change: the update fetch files the message, the events fail.
    control().postMessage(userId("anna"), chat, "Trotz der Termine");
    ASSERT_TRUE(test::iterateUntil([&] { return !calls[eventsPath].empty(); }, 5000));
    test::iterateFor(3000);
    updates.stopForegroundUpdates();
    setFetchRetryDelaysForTesting({});
    sb().server().setCallObserver(nullptr);
    // A retry may be on its way right now; it fails and waits again.
    EXPECT_TRUE(test::iterateUntil([] { return fetchRetryPending(FetchList::events); }, 2000));
    EXPECT_FALSE(fetchRetryPending(FetchList::chats));
    ASSERT_TRUE(ChatManager::instance().getById(chat)->lastMessage);
    EXPECT_EQ(ChatManager::instance().getById(chat)->lastMessage->mainText(), "Trotz der Termine");

    // The listen call stays held (the ones that announced the post's changes,
    // then the held one), instead of answering at once on every tick.
    EXPECT_LE(calls["/listen/notifications"].size(), 3u);
    // The failing list is retried on its own, each delay at least the last
    // one's double up to the longest; the first after 150 ms, so about 6 calls.
    const auto& at = calls[eventsPath];
    ASSERT_GE(at.size(), 4u);
    EXPECT_LE(at.size(), 8u);
    std::int64_t expected = 150;
    for (std::size_t i = 1; i < at.size(); ++i, expected = std::min<std::int64_t>(expected * 2, 600))
        EXPECT_GE(at[i] - at[i - 1], expected * 8 / 10) << "retry " << i;
    EntityManager::instance().clearAll();  // a new login ends the retries
    EXPECT_FALSE(fetchRetryPending(FetchList::events));
}

TEST_F(DataLayerTest, ReactionAndItsWithdrawal) {
    signIn();
    auto& messages = MessageManager::instance();
    sandbox::Id chat = sharedGroup("demo", "anna");
    sandbox::Id target = control().postMessage(userId("anna"), chat, "Mittag?");
    runTask(messages.fetchMessages(chat));
    auto newest = messages.getAllMessagesOrdered(chat).front();
    ASSERT_EQ(newest->id(), target);
    auto sent = [&] { return std::to_string(newest->sentTimestamp.value_or(0)); };

    ASSERT_TRUE(runTask(messages.postMessage(chat, "👍", {.replyToId = target})).success());
    runTask(messages.fetchMessages(chat, {.newerThanId = newest->id(), .newerThanTimestamp = sent()}));
    ASSERT_EQ(messages.getReactions(target).size(), 1u);
    EXPECT_EQ(messages.getReactions(target)[0].second->text, "👍");
    EXPECT_EQ(messages.getAllMessagesOrdered(chat).front()->id(), target);  // not among the messages

    // The same reaction again takes it back; the newer fetch reports it deleted.
    ASSERT_TRUE(runTask(messages.postMessage(chat, "👍", {.replyToId = target})).success());
    runTask(messages.fetchMessages(chat, {.newerThanId = newest->id(), .newerThanTimestamp = sent()}));
    EXPECT_TRUE(messages.getReactions(target).empty());
}

TEST_F(DataLayerTest, ControlNotificationsRemoveEventsAndChats) {
    signIn();
    std::int64_t now = g_get_real_time() / 1000000;
    sandbox::Id event =
        control().createEvent(userId("anna"), {userId("demo")}, "Planung", now + 7200, now + 9000, "Raum 2");
    runTask(EntityManager::instance().fetchAll());
    ASSERT_TRUE(EventManager::instance().getById(event));
    sandbox::Id chat = sharedGroup("demo", "anna");
    ASSERT_TRUE(ChatManager::instance().getById(chat));

    control().cancelEvent(event);
    control().act(userId("anna"), "DELETE", "/conversations/" + std::to_string(chat), {{"permanently", "1"}});
    published.clear();
    runTask(EntityManager::instance().fetchAll(true));
    EXPECT_FALSE(EventManager::instance().getById(event));
    EXPECT_FALSE(ChatManager::instance().getById(chat));
    EXPECT_GE(published[NotifierEvent::eventsUpdated], 1);
    for (const auto& n : NotificationManager::instance().entities()) EXPECT_FALSE(n->isHidden());
}

TEST_F(DataLayerTest, VersionCheckOnceAtStartAlwaysFromSettings) {
    auto options = defaultOptions();
    options.appVersion = "1.0.0";
    restart(options);
    auto& updates = UpdateManager::instance();
    EXPECT_TRUE(runTask(updates.checkForAppUpdatesWithInfoDialog(false)));
    EXPECT_EQ(updates.latestAppInfo()->version, "1.0.0");
    EXPECT_EQ(SettingsManager::getV("latestUpdateChecked"), "1.0.0");
    EXPECT_FALSE(runTask(updates.checkForAppUpdatesWithInfoDialog(false)));
    EXPECT_TRUE(runTask(updates.checkForAppUpdatesWithInfoDialog(true)));
    EXPECT_EQ(published[NotifierEvent::newAppVersionAvailable], 2);

    restart(defaultOptions());  // announces the client's own version
    EXPECT_FALSE(runTask(updates.checkForAppUpdatesWithInfoDialog(false)));
    EXPECT_EQ(published[NotifierEvent::newAppVersionAvailable], 2);
    EXPECT_FALSE(runTask(updates.checkForAppUpdatesWithInfoDialog(true)));
    EXPECT_EQ(published[NotifierEvent::newAppVersionAvailable], 3);  // the up-to-date dialog
    EXPECT_FALSE(updates.latestAppInfo());
}

TEST_F(DataLayerTest, BackgroundTaskFetchesChanges) {
    // What an earlier run left: credentials and a chat mark that is no number
    // (no secret store here, so the password stays in the file).
    std::string dir = std::string(g_get_user_config_dir()) + "/korvel";
    std::string prefs = R"({"username":"demo","password":"korvel-demo","emLastFetchedChats":"not a number"})";
    ASSERT_TRUE(g_file_set_contents((dir + "/preferences.json").c_str(), prefs.c_str(), -1, nullptr));
    BackgroundTaskHost host;
    backgroundServiceCallback(host);
    ASSERT_TRUE(host.ready());
    EXPECT_TRUE(runTask(host.deliver("update")));
    // The mark counts as 0, so the update fetch ran (the stores without a mark
    // fetched their first page).
    EXPECT_GT(NotificationManager::instance().getItemCount(), 0u);
    // The service refuses the unreadable chat mark (1100), so that list stays
    // unfetched and the cycle reports it.
    EXPECT_FALSE(runTask(UpdateManager::instance().onBackgroundUpdateCalled()));
    // The mark moved to the account's store once and left the file.
    ASSERT_TRUE(accountStore());
    EXPECT_EQ(accountStore()->marks()["emLastFetchedChats"], "not a number");
    EXPECT_TRUE(test::iterateUntil([&] {
        gchar* text = nullptr;
        if (!g_file_get_contents((dir + "/preferences.json").c_str(), &text, nullptr, nullptr)) return false;
        const bool gone = std::string(text).find("emLastFetched") == std::string::npos;
        g_free(text);
        return gone;
    }));
}

// A busy service polled as for half a minute (a change and an update fetch a
// few seconds apart): the lists' marks go with their rows into the account's
// store, and the preferences file, with no preference changed, is not rewritten.
TEST_F(DataLayerTest, UpdateFetchesLeaveThePreferencesFileAlone) {
    signIn();
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll()));
    auto& settings = SettingsManager::instance();
    runTask(settings.save());
    const std::string path = std::string(g_get_user_config_dir()) + "/korvel/preferences.json";
    // A write replaces the file or touches it.
    auto stamp = [&] {
        GStatBuf st;
        if (g_stat(path.c_str(), &st) != 0) return std::string("none");
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    };
    const sandbox::Id chat = sharedGroup("demo", "anna");
    std::string last = stamp();
    int rewrites = 0;
    // The service's answers carry the time they were given: each cycle's a few seconds on.
    const std::int64_t start = Clock::nowSeconds();
    struct Unpin {
        ~Unpin() { Clock::setNowForTesting(std::nullopt); }
    } unpin;
    for (int cycle = 0; cycle < 7; ++cycle) {
        Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(start + 4 * (cycle + 1))));
        control().postMessage(userId("anna"), chat, "Nachricht " + std::to_string(cycle));
        ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(true)));
        runTask(settings.save());  // one that was waiting has been written
        if (std::string now = stamp(); now != last) {
            ++rewrites;
            last = now;
        }
    }
    EXPECT_EQ(rewrites, 0);
    ASSERT_TRUE(accountStore());
    auto marks = accountStore()->marks();
    EXPECT_EQ(marks["emLastFetchedChats"], ChatManager::instance().lastFetchedTimestamp);
    EXPECT_EQ(marks["emLastFetchedEvents"], EventManager::instance().lastFetchedTimestamp);
    EXPECT_EQ(marks["emLastFetchedNotifications"], NotificationManager::instance().lastFetchedTimestamp);
}

}  // namespace
