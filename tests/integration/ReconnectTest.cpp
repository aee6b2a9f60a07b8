// The polling when the network changes and while the service is out of reach,
// and what a failed sign-in learns of the cause, against a scripted HTTPS server.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "Core/NetFailure.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/NotificationManager.h"
#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "Service/NotifierManager.h"
#include "Service/Reachability.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "support/MainLoop.h"
#include "support/TestServer.h"

using namespace korvel;
using korvel::test::iterateFor;
using korvel::test::iterateUntil;
using korvel::test::Reply;
using korvel::test::runTask;
using J = nlohmann::json;

namespace {

const std::string listenPath = "/v3/listen/notifications";

std::string answer(J payload, int code = 0) {
    payload["status"] = {{"code", code}};
    payload["requestTimestamp"] = 1700000000;
    return payload.dump();
}

std::int64_t nowUs() {
    return g_get_monotonic_time();
}

struct ReconnectTest : testing::Test {
    test::TestServer server;
    std::deque<Reply> listenReplies;  // consumed in order; the last one repeats

    void SetUp() override {
        server.configureClient();
        server.onRequest([this](const test::ReceivedRequest& r) {
            if (r.path != listenPath || listenReplies.empty()) return Reply{200, answer(J::object(), 4040)};
            Reply reply = listenReplies.front();
            if (listenReplies.size() > 1) listenReplies.pop_front();
            return reply;
        });
        LoginManager::instance().resetForTesting();
        SettingsManager::instance().resetForTesting();
        EntityManager::instance().clearAll();
        NotificationManager::instance().lastNotificationChangeTimestamp = 0;
    }
    void TearDown() override {
        UpdateManager::instance().stopForegroundUpdates();
        EntityManager::instance().clearAll();                   // no list retry left for the next test's server
        LocalCache::removeAccount(LocalCache::openUsername());  // nor the store its sign-ins opened
        UpdateManager::instance().setIntervalsForTesting({});
        Request::setTimeoutsForTesting(5000, 40000);
    }
    std::vector<std::int64_t> listenCalls() const {
        std::vector<std::int64_t> at;
        for (const auto& r : server.requests())
            if (r.path == listenPath) at.push_back(r.receivedAtUs);
        return at;
    }
    static void networkChanged() { g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE); }
};

TEST_F(ReconnectTest, NetworkChangeDropsTheHeldCallAndListensAtOnce) {
    listenReplies = {{200, answer({{"lastNotificationChangeTimestamp", 0}}), 4000}};
    auto& updates = UpdateManager::instance();
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 800, .abandonMs = 300000});
    updates.startForegroundUpdates();
    ASSERT_TRUE(iterateUntil([&] { return listenCalls().size() == 1; }, 5000));
    iterateFor(1200);  // the held call is older than a burst's grace

    std::int64_t changed = nowUs();
    networkChanged();
    ASSERT_TRUE(iterateUntil([&] { return listenCalls().size() == 2; }, 5000));
    EXPECT_LT(listenCalls()[1] - changed, 1000 * 1000);

    // More changes right after find the new call fresh and leave it; the
    // dropped call, ending meanwhile, starts nothing: one call at a time.
    networkChanged();
    networkChanged();
    iterateFor(2000);
    EXPECT_EQ(listenCalls().size(), 2u);
    EXPECT_TRUE(updates.busy());
    EXPECT_TRUE(Reachability::instance().reachable());
}

TEST_F(ReconnectTest, OutOfReachBacksOffAndComesBack) {
    // The service holds every answer past the head limit: no answer at all.
    constexpr unsigned headMs = 100, firstMs = 200, longestMs = 800;
    Request::setTimeoutsForTesting(5000, headMs);
    listenReplies = {{200, answer({{"lastNotificationChangeTimestamp", 0}}), 3000}};
    auto& updates = UpdateManager::instance();
    updates.setIntervalsForTesting(
        {.tickMs = 20, .backoffMs = firstMs, .abandonMs = 300000, .longestBackoffMs = longestMs});
    updates.startForegroundUpdates();
    ASSERT_TRUE(iterateUntil([&] { return listenCalls().size() >= 7; }, 20000));
    EXPECT_FALSE(Reachability::instance().reachable());

    // The first failure is tried again at once; from the second on, each
    // wait doubles up to the longest, stretched by at most a quarter (the
    // head limit and the loop's turns come on top).
    std::vector<std::int64_t> at = listenCalls();
    EXPECT_LT((at[1] - at[0]) / 1000, std::int64_t(firstMs + headMs + 600)) << "the confirming retry";
    unsigned nominal = firstMs;
    for (std::size_t i = 2; i < 7; ++i, nominal = std::min(nominal * 2, longestMs)) {
        std::int64_t gapMs = (at[i] - at[i - 1]) / 1000;
        EXPECT_GE(gapMs, std::int64_t(nominal)) << "wait " << i;
        EXPECT_LE(gapMs, std::int64_t(std::min(nominal * 5 / 4, longestMs) + headMs + 600)) << "wait " << i;
    }

    // The window becoming active asks again at once instead of waiting.
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 60000, .abandonMs = 300000});
    ASSERT_TRUE(iterateUntil([&] { return updates.busy(); }, 5000));
    ASSERT_TRUE(iterateUntil([&] { return !updates.busy(); }, 5000));  // now waiting a minute
    std::size_t before = listenCalls().size();
    std::int64_t activated = nowUs();
    updates.startForegroundUpdates();
    ASSERT_TRUE(iterateUntil([&] { return listenCalls().size() > before; }, 5000));
    EXPECT_LT(listenCalls()[before] - activated, 1000 * 1000);

    // The service answers again: in reach, and the polling goes on at its pace.
    listenReplies = {{200, answer({{"lastNotificationChangeTimestamp", 0}})}};
    Request::setTimeoutsForTesting(5000, 40000);
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 60000, .abandonMs = 300000});
    std::int64_t back = nowUs();
    updates.startForegroundUpdates();
    ASSERT_TRUE(iterateUntil([] { return Reachability::instance().reachable(); }, 5000));
    std::size_t answered = listenCalls().size();
    ASSERT_TRUE(iterateUntil([&] { return listenCalls().size() >= answered + 3; }, 5000));
    EXPECT_LT((nowUs() - back) / 1000, 3000);
}

// A sign-in that cannot reach the service says why; nothing is signed in.
TEST_F(ReconnectTest, SignInLearnsWhyTheServiceIsOutOfReach) {
    std::unique_ptr<test::TestServer> gone = std::make_unique<test::TestServer>();
    const unsigned closedPort = gone->port();
    gone.reset();
    test::TestServer stranger(/*trusted=*/false);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        NetFailure cause;
    } cases[] = {
        {"nothing listens",
         [&] {
             std::string ini = "[service]\nhost=127.0.0.1:" + std::to_string(closedPort) +
                               "\napiKey=0123456789abcdef0123456789abcdef\n";
             g_file_set_contents(ServiceConfig::filePath().c_str(), ini.c_str(), -1, nullptr);
             ServiceConfig::reload();
         },
         NetFailure::refused},
        {"untrusted certificate", [&] { stranger.configureClient(); }, NetFailure::untrustedCertificate},
        {"no answer in time",
         [&] {
             server.configureClient();
             server.onRequest([](const test::ReceivedRequest&) { return Reply{200, answer(J::object()), 1500}; });
             Request::setTimeoutsForTesting(5000, 200);
         },
         NetFailure::timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        setLastNetFailure(NetFailure::none);
        Response r = runTask(LoginManager::instance().login("demo", "pw"));
        EXPECT_EQ(r.statusCode(), Response::noAnswer);
        EXPECT_EQ(lastNetFailure(), c.cause);
        EXPECT_FALSE(LoginManager::sid());
    }
}

// One listen call cut short, the next answered: the title never says the
// service is out of reach.
TEST_F(ReconnectTest, OneCutCallDoesNotSayOutOfReach) {
    constexpr unsigned headMs = 100;
    Request::setTimeoutsForTesting(5000, headMs);
    listenReplies = {{200, answer({{"lastNotificationChangeTimestamp", 0}}), 3000},
                     {200, answer({{"lastNotificationChangeTimestamp", 0}})}};
    int changes = 0;
    auto listener = makeListener([&] { ++changes; });
    NotifierManager::instance().addListener(NotifierEvent::reachabilityChanged, listener);
    auto& updates = UpdateManager::instance();
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 60000, .abandonMs = 300000});
    updates.startForegroundUpdates();
    ASSERT_TRUE(iterateUntil([&] { return listenCalls().size() >= 3; }, 10000));
    NotifierManager::instance().removeListener(NotifierEvent::reachabilityChanged, listener);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(Reachability::instance().reachable());
}

}  // namespace
