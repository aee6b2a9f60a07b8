// A chat's alert level against the sandbox while the client polls: a chat at
// "only mentions and quotes" stays muted on the service and still alerts for
// each new message that names or quotes the user, also one that is not the
// last of its polling cycle; the check asks the service for nothing beyond
// the one read per changed chat and cycle the search makes; the level
// outlives a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "EntityManagers/ChatAlerts.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/UserManager.h"
#include "Server.h"
#include "Service/SettingsManager.h"
#include "Session/HistoryFiller.h"
#include "Session/LocalCache.h"
#include "Session/UpdateManager.h"
#include "Store/AccountStore.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

struct Alert {
    std::int64_t chatId;
    std::string text;
    std::int64_t count;
};

class AlertLevelsTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        signIn();
        ASSERT_TRUE(accountStore());
        ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
        kept_ = DesktopNotices::receivers().mentioned;
        DesktopNotices::receivers().mentioned = [this](std::int64_t chatId, const MessagePtr& newest,
                                                       std::int64_t count) {
            alerts.push_back({chatId, newest->text, count});
        };
        sb().server().setCallObserver(
            [this](const std::string& method, const std::string& path) { calls.push_back(method + " " + path); });
    }
    void TearDown() override {
        sb().server().setCallObserver(nullptr);
        DesktopNotices::receivers().mentioned = kept_;
        SettingsManager::instance().setValue("alertWords", std::nullopt);
        UpdateManager::instance().stopForegroundUpdates();
        LocalCache::removeAccount(LocalCache::openUsername());
        ClientSandboxTest::TearDown();
    }
    void poll() {
        UpdateManager::instance().setIntervalsForTesting({.tickMs = 50});
        UpdateManager::instance().startForegroundUpdates();
        HistoryFiller::instance().stop();
    }
    std::vector<sandbox::Id> groupsWithAnna() {
        std::vector<sandbox::Id> groups;
        for (const sandbox::Chat* chat : sb().service().store.chatsOf(userId("demo")))
            if (chat->group && chat->isMember(userId("anna"))) groups.push_back(chat->id);
        return groups;
    }
    void setLevel(sandbox::Id chat, AlertLevel level) {
        ASSERT_TRUE(runTask(ChatAlerts::instance().setLevel(chat, level)).success());
        ChatPtr shown = ChatManager::instance().getById(chat);
        ASSERT_TRUE(shown);
        EXPECT_EQ(ChatAlerts::instance().level(*shown), level);
    }
    bool mutedOnService(sandbox::Id chat) {
        const sandbox::Chat* c = sb().service().store.chat(chat);
        auto st = c->state.find(userId("demo"));
        return st != c->state.end() && st->second.muted;
    }
    std::size_t callsOf(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    std::size_t cycles() const { return callsOf("GET /listen/notifications"); }
    static std::string messagesOf(std::int64_t chatId) {
        return "GET /conversations/" + std::to_string(chatId) + "/messages";
    }

    std::vector<Alert> alerts;
    std::vector<std::string> calls;

private:
    decltype(DesktopNotices::mentioned) kept_;
};

TEST_F(AlertLevelsTest, AQuietedChatAlertsForEachMessageConcerningTheUserAndNothingElse) {
    auto groups = groupsWithAnna();
    ASSERT_GE(groups.size(), 3u);
    const sandbox::Id all = groups[0], mentions = groups[1], nothing = groups[2];
    setLevel(all, AlertLevel::all);
    setLevel(mentions, AlertLevel::mentions);
    setLevel(nothing, AlertLevel::nothing);
    EXPECT_FALSE(mutedOnService(all));
    EXPECT_TRUE(mutedOnService(mentions));
    EXPECT_TRUE(mutedOnService(nothing));
    SettingsManager::instance().setValue("alertWords", "Rampe, Tour 22");
    const sandbox::Id mine = control().postMessage(userId("demo"), mentions, "Ich übernehme das.");
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(true)));
    poll();
    const std::size_t cyclesBefore = cycles();
    std::vector<std::size_t> readsBefore;
    for (sandbox::Id chat : {all, mentions, nothing}) readsBefore.push_back(callsOf(messagesOf(chat)));

    // Each burst lands in the service between two cycles; its mention is
    // never its last message.
    struct Burst {
        const char* what;
        std::vector<std::string> texts;
        sandbox::Id quote = 0;
        bool alerts;
    };
    const Burst bursts[] = {
        {"first name", {"alex, schaust du kurz?", "Danke!"}, 0, true},
        {"full name", {"Frage an ALEX BERGER", "egal"}, 0, true},
        {"keyword", {"Die rampe ist frei", "bis gleich"}, 0, true},
        {"keyword of two words", {"tour 22 fährt", "ok"}, 0, true},
        {"quote of the user's message", {"Super", "Und noch was"}, mine, true},
        {"inside other words", {"Alexandra kommt", "Rampenlicht", "Tour 220"}, 0, false},
    };
    for (const Burst& b : bursts) {
        SCOPED_TRACE(b.what);
        alerts.clear();
        for (std::size_t i = 0; i < b.texts.size(); ++i)
            control().postMessage(userId("anna"), mentions, b.texts[i], i == 0 ? b.quote : 0);
        // The other chats hear the same, and no mention check speaks for them.
        control().postMessage(userId("anna"), all, "Alex, die Rampe");
        control().postMessage(userId("anna"), nothing, "Alex, die Rampe");
        const sandbox::Id marker = control().postMessage(userId("anna"), mentions, "---");
        ASSERT_TRUE(iterateUntil([&] {
            ChatPtr chat = ChatManager::instance().getById(mentions);
            return chat && chat->lastMessage && chat->lastMessage->id() == marker &&
                   !ChatAlerts::instance().waitingForMessages(mentions);
        }));
        if (b.alerts) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].chatId, mentions);
            EXPECT_EQ(alerts[0].text, b.texts[0]);
            EXPECT_EQ(alerts[0].count, 1);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
    // At most one read per chat and cycle (one more for the cycle under way when counting began).
    const std::size_t cyclesRun = cycles() - cyclesBefore;
    std::size_t i = 0;
    for (sandbox::Id chat : {all, mentions, nothing})
        EXPECT_LE(callsOf(messagesOf(chat)) - readsBefore[i++], cyclesRun + 1) << chat;
}

TEST_F(AlertLevelsTest, TheLevelOutlivesARestartAndTheServiceDecidesTheMute) {
    auto groups = groupsWithAnna();
    ASSERT_GE(groups.size(), 2u);
    setLevel(groups[0], AlertLevel::mentions);
    setLevel(groups[1], AlertLevel::nothing);
    // A new start: the account's store opened afresh, the lists fetched again.
    const std::string user = LocalCache::openUsername();
    LocalCache::close();
    EntityManager::instance().clearAll();
    LocalCache::openAccount(user);
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
    ChatPtr first = ChatManager::instance().getById(groups[0]), second = ChatManager::instance().getById(groups[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ChatAlerts::instance().level(*first), AlertLevel::mentions);
    EXPECT_EQ(ChatAlerts::instance().level(*second), AlertLevel::nothing);
    // Unmuted elsewhere: all messages again, whatever was kept.
    sb().service().store.setMuted(groups[0], userId("demo"), false, 0);
    ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
    first = ChatManager::instance().getById(groups[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(ChatAlerts::instance().level(*first), AlertLevel::all);
}

}  // namespace
}  // namespace korvel::test
