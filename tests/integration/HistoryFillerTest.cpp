// The background history filler against the sandbox: it reads every chat to
// its beginning into the store (where the search finds it), never faster than
// its rate, waits while the network or the user says so, and resumes after a
// restart where it stopped.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ClientFixture.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "Service/Reachability.h"
#include "Session/HistoryFiller.h"
#include "Session/LocalCache.h"
#include "Store/AccountStore.h"
#include "Store/HistoryStore.h"
#include "Store/SearchIndex.h"
#include "ViewControllers/MessageSearchViewController.h"
#include "support/Files.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

class HistoryFillerTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        auto options = defaultOptions();
        options.scale = scale;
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
    sandbox::ScaleOptions scale{.history = 300};  // two or three older pages in each chat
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
    SQLite::Database db(accountStore()->path(), SQLite::OPEN_READONLY, test::kStoreBusyTimeoutMs);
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

// More chats than the list screen's first page holds: the filler pages the
// chat list itself.
class HistoryFillerAtScaleTest : public HistoryFillerTest {
protected:
    HistoryFillerAtScaleTest() { scale = {.chats = 130, .messages = 2, .history = 400}; }
    static HistoryFiller::Options fast() {
        HistoryFiller::Options options = quick();
        options.requestsPerMinute = 3000;
        return options;
    }
    std::vector<const sandbox::Chat*> serviceChats() { return sb().service().store.chatsOf(userId("demo")); }
    // Whether every message of the chat the search can find, sent since
    // `since`, is kept: what the reach says of the chats it counts.
    bool keptSince(const sandbox::Chat& chat, std::int64_t since, SQLite::Database& db) {
        SQLite::Statement kept(db, "SELECT 1 FROM search_docs WHERE chat_id = ? AND message_id = ?");
        for (sandbox::Id id : chat.messageIds) {
            const sandbox::Message* m = sb().service().store.message(id);
            if (!m || m->deleted || m->replyTo || m->sentAt < since || (m->text.empty() && m->files.empty())) continue;
            kept.bind(1, chat.id);
            kept.bind(2, id);
            const bool found = kept.executeStep();
            kept.reset();
            if (!found) return false;
        }
        return true;
    }
};

TEST_F(HistoryFillerAtScaleTest, ReadsEveryChatOfTheAccountAndSaysTrulyHowFarItReached) {
    const std::size_t all = serviceChats().size();
    ASSERT_LT(ChatManager::instance().getItemCount(), all) << "the list screen loaded its first page only";
    // A page of the chat list whose answer is spoilt is asked for again.
    control().injectFault({sandbox::FaultKind::malformedJson, "GET", "/users/*/conversations", 1});
    bool sawPart = false;
    std::vector<std::string> untrue;
    auto checkReach = [&] {
        SearchIndex index(accountStore()->path());
        const SearchReach reach = index.reach();
        if (!reach.since) return;
        SQLite::Database db(accountStore()->path(), SQLite::OPEN_READONLY, test::kStoreBusyTimeoutMs);
        std::size_t kept = 0;
        for (const sandbox::Chat* chat : serviceChats()) kept += keptSince(*chat, *reach.since, db);
        const std::string said = MessageSearchViewController::reachText(reach, "en", "en_US");
        if (kept < static_cast<std::size_t>(reach.chats) || (reach.allKnown && std::size_t(reach.allChats) != all) ||
            std::size_t(reach.allChats) > all)
            untrue.push_back(said + " (" + std::to_string(kept) + " of " + std::to_string(all) + " kept)");
        sawPart = sawPart || (reach.allKnown && !reach.everyChat());
    };
    sigc::connection progress = filler().progressed().connect(checkReach);
    filler().start(fast());
    ASSERT_TRUE(iterateUntil([] { return filler().finished(); }, 120000));
    progress.disconnect();
    EXPECT_TRUE(untrue.empty()) << untrue.size() << " untrue, the first: " << untrue.front();
    EXPECT_TRUE(sawPart) << "on its way the reach says in how many of the chats";

    // Never faster than its rate, the pages of the chat list included.
    const std::int64_t spacing = HistoryFiller::spacingMs(fast().requestsPerMinute);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].atMs - requests[i - 1].atMs, spacing) << "request " << i;
    // Every chat of the account, not only the list screen's, is read to its
    // start: "Kühlware" lies in a seeded chat far below the first page.
    auto positions = store::readHistoryPositions(accountStore()->path());
    for (const sandbox::Chat* chat : serviceChats()) EXPECT_TRUE(positions[chat->id].complete) << chat->id;
    EXPECT_GT(messagesFound("kuhlware"), 0u);
    SearchIndex index(accountStore()->path());
    // A hit in a chat the list screen has not loaded is named after its chat.
    std::optional<std::int64_t> unloaded;
    for (const SearchHit& hit : index.wordHits(search::parse("projektbesprechung"), {}, 1000))
        if (!unloaded && !ChatManager::instance().getById(hit.chatId)) unloaded = hit.chatId;
    ASSERT_TRUE(unloaded);
    ChatPtr named = ChatManager::instance().storedChat(*unloaded);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->mainText(), sb().service().store.chat(*unloaded)->name);
    const SearchReach reach = index.reach();
    EXPECT_TRUE(reach.everyChat());
    EXPECT_EQ(reach.allChats, static_cast<int>(all));
    SQLite::Database db(accountStore()->path(), SQLite::OPEN_READONLY, test::kStoreBusyTimeoutMs);
    EXPECT_EQ(reach.since, db.execAndGet("SELECT min(sent) FROM search_docs").getInt64());
}

TEST_F(HistoryFillerAtScaleTest, AChatLostWhileNobodyListenedGoesWhenTheListIsPaged) {
    // A seeded group far below the first page, read once.
    sandbox::Id lost = 0;
    for (const sandbox::Chat* chat : serviceChats())
        if (chat->group && chat->isMember(userId("anna")) && !ChatManager::instance().getById(chat->id))
            lost = chat->id;
    ASSERT_NE(lost, 0);
    ASSERT_TRUE(runTask(MessageManager::instance().fetchMessages(lost)).success());
    const char* messagesOfChat = "SELECT count(*) FROM messages WHERE chat_id = ?";
    const char* docsOfChat = "SELECT count(*) FROM search_docs WHERE chat_id = ?";
    auto kept = [&](const char* countOfChat) {
        SQLite::Database db(accountStore()->path(), SQLite::OPEN_READONLY, test::kStoreBusyTimeoutMs);
        SQLite::Statement count(db, countOfChat);
        count.bind(1, lost);
        count.executeStep();
        return count.getColumn(0).getInt64();
    };
    ASSERT_GT(kept(docsOfChat), 0);
    // The user is removed while the client is away: no notice reaches it, and
    // the chat sorts below the full fetch's first page.
    control().act(userId("anna"), "DELETE", "/conversations/" + std::to_string(lost) + "/users",
                  {{"userIDs[0]", std::to_string(userId("demo"))}});
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
    filler().start(fast());
    EXPECT_TRUE(iterateUntil([&] { return kept(messagesOfChat) == 0 && kept(docsOfChat) == 0; }));
    EXPECT_FALSE(store::readHistoryPositions(accountStore()->path()).count(lost));
    ASSERT_TRUE(iterateUntil([] { return filler().finished(); }, 120000));
    EXPECT_EQ(kept(messagesOfChat), 0) << "nothing of it read again";
    EXPECT_EQ(SearchIndex(accountStore()->path()).reach().allChats, static_cast<int>(serviceChats().size()));
}

}  // namespace
}  // namespace korvel::test
