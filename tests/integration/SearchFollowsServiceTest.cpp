// The search's store follows the service while the client polls, for the
// open chat and the others alike: new messages of a chat are found, messages
// deleted and chats left, lost or deleted are no longer, each within the
// polling cycle that hears of it and with one request per chat and cycle; a
// chat lost while nobody listened goes at the next full fetch.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "Server.h"
#include "Session/HistoryFiller.h"
#include "Session/LocalCache.h"
#include "Session/UpdateManager.h"
#include "Store/AccountStore.h"
#include "Store/SearchIndex.h"
#include "support/Files.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

class SearchFollowsServiceTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        signIn();
        ASSERT_TRUE(accountStore());
        ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
        sb().server().setCallObserver(
            [this](const std::string& method, const std::string& path) { calls.push_back(method + " " + path); });
    }
    void TearDown() override {
        sb().server().setCallObserver(nullptr);
        EntityManager::instance().currentChatId.reset();
        UpdateManager::instance().stopForegroundUpdates();
        LocalCache::removeAccount(LocalCache::openUsername());
        ClientSandboxTest::TearDown();
    }
    // The client polls as it does with its window open, a cycle right after
    // the other; the history filler is left out.
    void poll() {
        UpdateManager::instance().setIntervalsForTesting({.tickMs = 50});
        UpdateManager::instance().startForegroundUpdates();
        HistoryFiller::instance().stop();
    }
    std::size_t found(const std::string& typed, std::int64_t chatId) {
        SearchIndex index(accountStore()->path());
        return index.wordHits(search::parse(typed), SearchScope{{chatId}}, 100).size();
    }
    std::int64_t keptMessages(std::int64_t chatId) {
        SQLite::Database db(accountStore()->path(), SQLite::OPEN_READONLY, test::kStoreBusyTimeoutMs);
        SQLite::Statement count(db, "SELECT count(*) FROM messages WHERE chat_id = ?");
        count.bind(1, chatId);
        count.executeStep();
        return count.getColumn(0).getInt64();
    }
    std::size_t callsOf(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    std::size_t cycles() const { return callsOf("GET /listen/notifications"); }
    static std::string messagesOf(std::int64_t chatId) {
        return "GET /conversations/" + std::to_string(chatId) + "/messages";
    }
    // The demo user's groups with anna, as the service has them.
    std::vector<sandbox::Id> groupsWithAnna() {
        std::vector<sandbox::Id> groups;
        for (const sandbox::Chat* chat : sb().service().store.chatsOf(userId("demo")))
            if (chat->group && chat->isMember(userId("anna"))) groups.push_back(chat->id);
        return groups;
    }
    // The chat's newest page fetched, as when it was opened once.
    void keepNewestPage(std::int64_t chatId) {
        ASSERT_TRUE(runTask(MessageManager::instance().fetchMessages(chatId)).success());
    }

    std::vector<std::string> calls;
};

TEST_F(SearchFollowsServiceTest, NewMessagesOfAChatNotOpenAreFoundWithinACycle) {
    auto groups = groupsWithAnna();
    ASSERT_GE(groups.size(), 3u);
    poll();
    struct Case {
        const char* what;
        bool keptBefore;
        bool spoiltAnswer;  // the first read of the chat fails
        const char* word;
    };
    const Case cases[] = {
        {"a chat opened before", true, false, "Zebrastreifen"},
        {"a chat never opened", false, false, "Leuchtturm"},
        {"a chat whose first read fails", true, true, "Stempelkissen"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const sandbox::Id chat = groups[i];
        if (c.keptBefore) keepNewestPage(chat);
        if (c.spoiltAnswer)
            control().injectFault({sandbox::FaultKind::malformedJson, "GET", messagesOf(chat).substr(4), 1});
        const std::size_t cyclesBefore = cycles(), readsBefore = callsOf(messagesOf(chat));
        control().postMessage(userId("anna"), chat, std::string(c.word) + " ist bestellt");
        EXPECT_TRUE(iterateUntil([&] { return found(c.word, chat) == 1; })) << c.what;
        // One read of the chat per cycle at most (the one listening as it was written among them).
        EXPECT_LE(callsOf(messagesOf(chat)) - readsBefore, cycles() - cyclesBefore + 1) << c.what;
    }
}

TEST_F(SearchFollowsServiceTest, DeletedMessagesLeaveTheIndexWhetherTheChatIsOpenOrNot) {
    auto groups = groupsWithAnna();
    ASSERT_GE(groups.size(), 2u);
    const sandbox::Id closed = groups[0], open = groups[1];
    std::map<sandbox::Id, std::vector<sandbox::Id>> posted;
    for (const char* text : {"Palettenschein eins", "Palettenschein zwei", "Palettenschein drei", "Palettenschein vier",
                             "Palettenschein fünf"})
        posted[closed].push_back(control().postMessage(userId("anna"), closed, text));
    for (const char* text : {"Palettenschein eins", "Palettenschein zwei", "Palettenschein drei", "Danke!"})
        posted[open].push_back(control().postMessage(userId("anna"), open, text));
    for (sandbox::Id chat : {closed, open}) keepNewestPage(chat);
    ASSERT_EQ(found("palettenschein", closed), 5u);
    ASSERT_EQ(found("palettenschein", open), 3u);
    // The open chat, as its screen has it.
    EntityManager::instance().currentChatId = open;
    ASSERT_TRUE(MessageManager::instance().getMessage(open, posted[open][1]));
    poll();
    // Of the chat not open: its last message and two before it; of the open
    // one, one from the middle, its last message staying.
    for (sandbox::Id id : {posted[closed][4], posted[closed][0], posted[closed][2], posted[open][1]})
        ASSERT_TRUE(control().deleteMessage(id));
    EXPECT_TRUE(iterateUntil([&] { return found("palettenschein", closed) == 2; }));
    EXPECT_TRUE(iterateUntil([&] { return found("palettenschein", open) == 2; }));
    EXPECT_FALSE(MessageManager::instance().getMessage(open, posted[open][1])) << "the open chat's screen follows";
    EXPECT_TRUE(MessageManager::instance().getMessage(open, posted[open][0]));
}

TEST_F(SearchFollowsServiceTest, ChatsLeftLostOrDeletedLeaveTheStoreWithTheirMessages) {
    auto groups = groupsWithAnna();
    ASSERT_GE(groups.size(), 4u);
    struct Case {
        const char* what;
        std::function<void(sandbox::Id)> act;
        bool listening;  // the client polls meanwhile, else it hears of it at its next full fetch
    };
    const std::string demo = std::to_string(userId("demo"));
    const Case cases[] = {
        {"left by the user",
         [](sandbox::Id chat) { EXPECT_TRUE(runTask(ChatManager::instance().leaveGroup(chat)).success()); }, true},
        {"the user removed",
         [&](sandbox::Id chat) {
             control().act(userId("anna"), "DELETE", "/conversations/" + std::to_string(chat) + "/users",
                           {{"userIDs[0]", demo}});
         },
         true},
        {"deleted",
         [&](sandbox::Id chat) {
             control().act(userId("anna"), "DELETE", "/conversations/" + std::to_string(chat), {{"permanently", "1"}});
         },
         true},
        {"the user removed while nobody listened",
         [&](sandbox::Id chat) {
             control().act(userId("anna"), "DELETE", "/conversations/" + std::to_string(chat) + "/users",
                           {{"userIDs[0]", demo}});
         },
         false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const sandbox::Id chat = groups[i];
        const sandbox::Id message = control().postMessage(userId("anna"), chat, "Quittungsblock im Anhang");
        keepNewestPage(chat);
        ASSERT_EQ(found("quittungsblock", chat), 1u) << c.what;
        if (c.listening)
            poll();
        else
            UpdateManager::instance().stopForegroundUpdates();
        c.act(chat);
        // A start's full fetch: the notifications list holds no word of the chat.
        if (!c.listening) {
            ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
        }
        EXPECT_TRUE(iterateUntil([&] { return found("quittungsblock", chat) == 0 && keptMessages(chat) == 0; }))
            << c.what;
        EXPECT_FALSE(ChatManager::instance().getById(chat)) << c.what;
        EXPECT_FALSE(MessageManager::instance().getMessage(chat, message)) << c.what;
        // Nothing of it is read from the results any more.
        SearchIndex index(accountStore()->path());
        EXPECT_TRUE(index.messagesThrough(chat, message).empty()) << c.what;
    }
}

}  // namespace
}  // namespace korvel::test
