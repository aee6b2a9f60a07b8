// The background history filler against the sandbox: it reads every chat to
// its beginning into the store (where the search finds it), never faster than
// its rate, waits while the network or the user says so, and resumes after a
// restart where it stopped.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ClientFixture.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "Service/Reachability.h"
#include "Session/HistoryFiller.h"
#include "Session/LocalCache.h"
#include "Store/AccountStore.h"
#include "Store/HistoryStore.h"
#include "Store/SearchIndex.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

class HistoryFillerTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        auto options = defaultOptions();
        options.scale.history = 300;  // two or three older pages in each chat
        restart(options);
        signIn();
        ASSERT_TRUE(accountStore());
        ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
        ASSERT_FALSE(ChatManager::instance().updateOrderedEntities().empty());
        filler().onRequest = [this](std::int64_t chatId) {
            requests.push_back({g_get_monotonic_time() / 1000, chatId});
        };
    }
    void TearDown() override {
        filler().stop();
        filler().onRequest = nullptr;
        filler().networkUnusableForTesting = nullptr;
        Reachability::instance().setReachable(true);
        // The next test starts from an empty store, even in this process.
        LocalCache::removeAccount(LocalCache::openUsername());
        ClientSandboxTest::TearDown();
    }
    static HistoryFiller& filler() { return HistoryFiller::instance(); }
    static HistoryFiller::Options quick() {
        HistoryFiller::Options options;
        options.requestsPerMinute = 600;
        options.pausePollMs = 20;
        options.startDelayMs = 0;
        options.quietAfterUserMs = 300;
        return options;
    }
    std::size_t messagesFound(const char* typed) {
        SearchIndex index(accountStore()->path());
        auto query = search::parse(typed);
        return index.wordHits(query, {}, 1000).size();
    }

    struct Sent {
        std::int64_t atMs;
        std::int64_t chatId;
    };
    std::vector<Sent> requests;
};

TEST_F(HistoryFillerTest, ReadsEveryChatToItsStartNeverFasterThanItsRate) {
    const std::size_t before = messagesFound("besprechung");
    filler().start(quick());
    ASSERT_TRUE(iterateUntil([] { return filler().finished(); }, 120000));
    const std::int64_t spacing = HistoryFiller::spacingMs(600);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].atMs - requests[i - 1].atMs, spacing) << "request " << i;
    // Newest chats first: the chat list's first chat is asked first.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().chatId, ChatManager::instance().updateOrderedEntities().front()->id());
    // Every chat is read to its start, and the old pages are searchable offline.
    auto positions = store::readHistoryPositions(accountStore()->path());
    for (const ChatPtr& chat : ChatManager::instance().updateOrderedEntities())
        EXPECT_TRUE(positions[chat->id()].complete) << chat->id();
    EXPECT_GT(messagesFound("besprechung"), before);
    EXPECT_GT(messagesFound("kuhlware"), 0u);  // "Kühlware", a seeded message
    SearchIndex index(accountStore()->path());
    // Every chat is read to its start: the search reaches back to the oldest message.
    auto since = index.searchedSince();
    ASSERT_TRUE(since);
    SQLite::Database db(accountStore()->path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(*since, db.execAndGet("SELECT min(sent) FROM search_docs").getInt64());
}

TEST_F(HistoryFillerTest, WaitsWhileTheNetworkOrTheUserSaySoThenGoesOn) {
    bool unusable = true;
    filler().networkUnusableForTesting = [&] { return unusable; };
    filler().start(quick());
    ASSERT_TRUE(iterateUntil([] { return filler().pauseReason() == "network metered or down"; }));
    Reachability::instance().setReachable(false);
    unusable = false;
    ASSERT_TRUE(iterateUntil([] { return filler().pauseReason() == "service unreachable"; }));
    EXPECT_TRUE(requests.empty());

    Reachability::instance().setReachable(true);
    ASSERT_TRUE(iterateUntil([&] { return !requests.empty(); }));
    // The user reads: no request until the quiet time after it has passed.
    filler().noteUserActivity();
    const std::int64_t readAt = g_get_monotonic_time() / 1000;
    const std::size_t sent = requests.size();
    ASSERT_TRUE(iterateUntil([&] { return requests.size() > sent; }));
    EXPECT_GE(requests[sent].atMs - readAt, quick().quietAfterUserMs);
}

TEST_F(HistoryFillerTest, ResumesWhereItStoppedAfterARestart) {
    filler().start(quick());
    ASSERT_TRUE(iterateUntil([&] { return requests.size() >= 6; }));
    filler().stop();
    const std::size_t firstRun = requests.size();
    auto positions = store::readHistoryPositions(accountStore()->path());
    std::set<std::int64_t> done;
    for (const auto& [chatId, position] : positions)
        if (position.complete) done.insert(chatId);
    ASSERT_FALSE(done.empty());

    // As after a restart: the filler reads where it stands from the store.
    filler().start(quick());
    ASSERT_TRUE(iterateUntil([] { return filler().finished(); }, 120000));
    for (std::size_t i = firstRun; i < requests.size(); ++i)
        EXPECT_FALSE(done.count(requests[i].chatId)) << "chat " << requests[i].chatId << " read again";
}

}  // namespace
}  // namespace korvel::test
