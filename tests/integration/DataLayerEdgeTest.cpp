// Session and polling edge cases against a scripted HTTPS server.
#include <gtest/gtest.h>

#include <deque>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Request.h"
#include "Platform/Platform.h"
#include "Platform/UrlOpener.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "support/MainLoop.h"
#include "support/TestServer.h"

using namespace korvel;
using korvel::test::Reply;
using korvel::test::runTask;
using J = nlohmann::json;

namespace {

std::string answer(J payload, int code = 0) {
    payload["status"] = {{"code", code}};
    payload["requestTimestamp"] = 1700000000;
    return payload.dump();
}

struct EdgeTest : testing::Test {
    test::TestServer server;
    // Answers per path, consumed in order; the last one repeats.
    std::map<std::string, std::deque<Reply>> script;

    void SetUp() override {
        server.configureClient();
        server.onRequest([this](const test::ReceivedRequest& r) {
            auto& queue = script[r.path];
            if (queue.empty()) return Reply{200, answer(J::object(), 4040)};
            Reply reply = queue.front();
            if (queue.size() > 1) queue.pop_front();
            return reply;
        });
        LoginManager::instance().resetForTesting();
        SettingsManager::instance().resetForTesting();
        EntityManager::instance().clearAll();
        UserManager::instance().setOwnUser(nullptr);
        NotificationManager::instance().lastNotificationChangeTimestamp = 0;
    }
    void TearDown() override {
        UpdateManager::instance().stopForegroundUpdates();
        EntityManager::instance().clearAll();                   // no list retry left for the next test's server
        LocalCache::removeAccount(LocalCache::openUsername());  // nor the store its sign-ins opened
        UpdateManager::instance().setIntervalsForTesting({});
        Request::setTimeoutsForTesting(5000, 40000);
    }
    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    static Task<Response> listenCall() { return NotificationManager::instance().listenForNotificationUpdates(false); }
};

TEST_F(EdgeTest, LoginAnswersWithoutAUsableSessionElement) {
    struct Case {
        const char* name;
        J payload;
        int expectedCode;  // a "login" that is not an object is a malformed answer
    } cases[] = {
        {"no login element", J::object(), 0},
        {"login is a text", {{"login", "sid"}}, 9999},
        {"login is a list", {{"login", J::array({"s"})}}, 9999},
        {"login is null, as good as absent", {{"login", nullptr}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script["/v3/login"] = {{200, answer(c.payload)}};
        int updates = 0;
        ListenerRegistration reg;
        reg.listen(NotifierEvent::loginUpdated, [&] { ++updates; });
        Response r = runTask(LoginManager::instance().login(std::string("a"), std::string("b")));
        EXPECT_EQ(r.statusCode(), c.expectedCode);
        EXPECT_FALSE(LoginManager::sid());
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(server.requests().back().body, "username=a&password=b&markupMode=none&");
    }
}

// A link that cannot be opened is logged without the session id it carries.
TEST_F(EdgeTest, UnopenedLinkIsLoggedWithoutTheSession) {
    struct Refusing : UrlOpener {
        Task<bool> open(std::string) override { co_return false; }
    };
    platform::setUrlOpener(std::make_shared<Refusing>());
    const std::string sid = "sess-9f8e7d6c";
    script["/v3/login"] = {{200, answer({{"login", {{"sid", sid}, {"user", {{"id", 5}}}}}})}};
    runTask(LoginManager::instance().login(std::string("demo"), std::string("pw-secret-1")));
    ASSERT_EQ(LoginManager::sid(), sid);
    std::vector<std::string> log;
    guint handler = g_log_set_handler(
        "korvel", G_LOG_LEVEL_MASK,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            static_cast<std::vector<std::string>*>(data)->push_back(message);
        },
        &log);
    Notification n(J{{"id", 1}, {"message", {{"id", 77}}}});
    EntityManager::instance().openDetailUrl(n);
    EntityManager::instance().openExternalUrl("https://127.0.0.1/x?sid=" + sid);
    test::iterateUntil([&] {
        for (const auto& line : log)
            if (line.find("target=message&id=77") != std::string::npos) return true;
        return false;
    });
    test::drainPending();  // the second refusal, queued behind the first
    g_log_remove_handler("korvel", handler);
    platform::setUrlOpener(nullptr);
    ASSERT_FALSE(log.empty());
    bool linkLogged = false;
    for (const auto& line : log) {
        EXPECT_EQ(line.find(sid), std::string::npos) << line;
        EXPECT_EQ(line.find("pw-secret-1"), std::string::npos) << line;
        linkLogged = linkLogged || line.find("target=message&id=77&sid=***&device=xmobile") != std::string::npos;
    }
    EXPECT_TRUE(linkLogged);
}

TEST_F(EdgeTest, OneReloginAtMost) {
    const std::string ok = answer({{"login", {{"sid", "s2"}, {"user", {{"id", 5}}}}}});
    const std::string refused = answer(J::object(), 1113);
    struct Case {
        const char* name;
        Reply relogin;
        const char* rememberedPassword;
        int expectedCode;
        std::size_t listenCalls;
        bool passwordCleared;
    } cases[] = {
        {"second 1012 returned as is", {200, ok}, "pw", 1012, 2, false},
        {"re-login without network", {200, ok, 1000}, "pw", 9998, 1, false},
        {"refused re-login clears the password", {200, refused}, "pw", 1113, 1, true},
        {"refused without a password clears nothing", {200, refused}, "", 1113, 1, false},
    };
    auto& settings = SettingsManager::instance();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        script["/v3/listen/notifications"] = {{200, answer(J::object(), 1012)}};
        script["/v3/login"] = {{200, refused}};
        settings.setValue("username", "demo");
        settings.setValue("password", "stored");
        runTask(LoginManager::instance().login(std::string("demo"), std::string(c.rememberedPassword)));
        script["/v3/login"] = {c.relogin};
        Request::setTimeoutsForTesting(5000, 300);
        std::size_t before = count("/v3/listen/notifications");
        Response r = runTask(LoginManager::instance().loginIfFailed(listenCall));
        Request::setTimeoutsForTesting(5000, 40000);
        EXPECT_EQ(r.statusCode(), c.expectedCode);
        EXPECT_EQ(count("/v3/listen/notifications") - before, c.listenCalls);
        if (c.passwordCleared) test::iterateUntil([&] { return !settings.hasLoginCredentials(); });
        test::drainPending();  // where clearing it would have run
        EXPECT_EQ(!settings.hasLoginCredentials(), c.passwordCleared);
        EXPECT_EQ(SettingsManager::getV("username"), "demo");
    }
}

TEST_F(EdgeTest, NoAnswerBacksOffBeforeTheNextListenCall) {
    Request::setTimeoutsForTesting(5000, 100);
    script["/v3/listen/notifications"] = {{200, answer(J::object()), 1000}};
    auto& updates = UpdateManager::instance();
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 800, .abandonMs = 300000});
    updates.startForegroundUpdates();
    ASSERT_TRUE(test::iterateUntil([&] { return count("/v3/listen/notifications") >= 3; }, 10000));
    std::vector<std::int64_t> at;
    for (const auto& r : server.requests())
        if (r.path == "/v3/listen/notifications") at.push_back(r.receivedAtUs);
    // The first failure is tried again at once (one cut call proves little);
    // after the second, at least the back-off lies between two calls (plus the
    // head time limit, which started before the server saw the request).
    EXPECT_GE(at[2] - at[1], 800 * 1000);

    // Once the service answers again, polling goes on without a back-off and a
    // change starts an update fetch.
    Request::setTimeoutsForTesting(5000, 40000);
    script["/v3/listen/notifications"] = {{200, answer({{"lastNotificationChangeTimestamp", 1500}})},
                                          {200, answer({{"lastNotificationChangeTimestamp", 1500}})}};
    // The update fetch cannot succeed here (no own user); its lists wait for
    // their retries while the next listen call follows at the next tick.
    std::size_t listened = count("/v3/listen/notifications");
    ASSERT_TRUE(test::iterateUntil([&] { return count("/v3/listen/notifications") >= listened + 2; }, 10000));
    updates.stopForegroundUpdates();
}

TEST_F(EdgeTest, StuckListenCallIsGivenUpAndPollingGoesOnOneCallAtATime) {
    // The first call is held past the stuck limit; the later ones answer after
    // 400 ms, well within it.
    script["/v3/listen/notifications"] = {{200, answer({{"lastNotificationChangeTimestamp", 0}}), 3000},
                                          {200, answer({{"lastNotificationChangeTimestamp", 0}}), 400}};
    auto& updates = UpdateManager::instance();
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 800, .abandonMs = 800});
    const std::int64_t startedAt = g_get_monotonic_time();
    updates.startForegroundUpdates();
    auto calls = [&] {
        std::vector<std::int64_t> at;
        for (const auto& r : server.requests())
            if (r.path == "/v3/listen/notifications") at.push_back(r.receivedAtUs);
        return at;
    };
    ASSERT_TRUE(test::iterateUntil([&] { return calls().size() >= 2; }, 10000));
    std::vector<std::int64_t> at = calls();
    // The stuck limit runs from the start of the cycle, before the server saw
    // the request (connection and handshake, slow on a loaded machine), so it
    // is measured from before the start.
    EXPECT_GE(at[1] - startedAt, 800 * 1000);
    EXPECT_LT(at[1] - at[0], 3000 * 1000);  // the stuck call was not waited for

    // The given-up call ends meanwhile; it must not let a second chain of
    // calls start beside the running one.
    test::iterateFor(2500);
    EXPECT_TRUE(updates.running());
    at = calls();
    ASSERT_GE(at.size(), 4u);
    for (std::size_t i = 2; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 400 * 1000) << "call " << i;
    updates.stopForegroundUpdates();
    EXPECT_FALSE(updates.running());
}

TEST_F(EdgeTest, BackgroundCycleReadsTheChatMark) {
    auto& updates = UpdateManager::instance();
    auto& chats = ChatManager::instance();
    script["/v3/login"] = {{200, answer({{"login", {{"sid", "s"}, {"user", {{"id", 5}}}}}})}};
    script["/v3/users/5/conversations"] = {{200, answer({{"conversations", J::array()}})}};

    script["/v3/listen/notifications"] = {{200, answer({{"lastNotificationChangeTimestamp", 0}})}};
    chats.lastFetchedTimestamp = "not a number";
    runTask(updates.onBackgroundUpdateCalled());        // incomplete: only the chats are answered
    EXPECT_EQ(count("/v3/users/5/conversations"), 1u);  // 0 is not less than 0

    chats.lastFetchedTimestamp.reset();  // never fetched: nothing to compare with
    EXPECT_TRUE(runTask(updates.onBackgroundUpdateCalled()));
    EXPECT_EQ(count("/v3/users/5/conversations"), 1u);

    script["/v3/listen/notifications"] = {{200, answer({{"lastNotificationChangeTimestamp", "1500"}})}};
    chats.lastFetchedTimestamp = "1";
    EXPECT_FALSE(runTask(updates.onBackgroundUpdateCalled()));
}

TEST_F(EdgeTest, FailedFullFetchStillEndsTheLoadingTitle) {
    UserManager::instance().setOwnUser(UserManager::instance().parseUser(J{{"id", 5}}));
    script["/v3/users/5/conversations"] = {{200, "{not json"}};
    int started = 0, finished = 0;
    ListenerRegistration reg;
    reg.listen(NotifierEvent::loadingStarted, [&] { ++started; });
    reg.listen(NotifierEvent::loadingFinished, [&] { ++finished; });
    EXPECT_FALSE(runTask(EntityManager::instance().fetchAll()));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(EntityManager::instance().isLoading);
}

TEST_F(EdgeTest, DetailAndFileLinks) {
    auto& em = EntityManager::instance();
    Chat chat(J{{"id", 3}});
    EXPECT_EQ(em.getDetailUrl(chat), std::nullopt);
    Notification n(J{{"id", 1}, {"message", {{"id", 77}}}});
    std::string host = server.host();
    EXPECT_EQ(em.getDetailUrl(n), "https://" + host + "/redirect?target=message&id=77&sid=&device=xmobile");
    FileAttachment file(J{{"fileHash", "abc"}});
    EXPECT_EQ(em.getFileUrl(file), "https://" + host + "/redirect?target=file&id=abc&sid=&device=xmobile");
    EXPECT_EQ(em.getFileUrl(FileAttachment(J::object())), std::nullopt);
}

}  // namespace
