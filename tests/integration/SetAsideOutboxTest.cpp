// Messages that waited in an account file which had to be set aside (a newer
// version wrote it, or its pages were found damaged after the start) go out
// from the fresh file to korvel-sandbox, each exactly once: one the service
// already had is found among the chat's newer messages and not sent again.
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ClientFixture.h"
#include "Control.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Net/ServiceConfig.h"
#include "Service/Reachability.h"
#include "Session/LocalCache.h"
#include "Store/AccountStore.h"
#include "Store/LocalStore.h"
#include "Store/Outbox.h"
#include "Store/StoreSchema.h"
#include "support/Files.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

constexpr unsigned kWaitMs = 30000;

class SetAsideOutboxTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        OutboxManager::instance().setBackoffForTesting(50, 400);
        Reachability::instance().setReachable(true);
    }
    void TearDown() override {
        LocalCache::removeAccount("demo");
        OutboxManager::instance().setBackoffForTesting(2000, 120000);
        ClientSandboxTest::TearDown();
    }
    // The demo user's messages in the chat on the service, as (text, file names).
    std::vector<std::pair<std::string, std::vector<std::string>>> ownMessages(sandbox::Id chat) {
        const sandbox::Id demo = userId("demo");
        auto answer =
            control().act(demo, "GET", "/conversations/" + std::to_string(chat) + "/messages", {{"limit", "50"}});
        std::vector<std::pair<std::string, std::vector<std::string>>> own;
        for (const auto& m : answer["messages"]) {
            if (m.value("senderID", std::int64_t(0)) != demo) continue;
            std::vector<std::string> names;
            for (const auto& file : m.value("attachments", nlohmann::json::array()))
                names.push_back(file.value("filename", ""));
            own.emplace_back(m.value("text", ""), names);
        }
        return own;
    }
};

TEST_F(SetAsideOutboxTest, WaitingMessagesOfASetAsideFileArriveExactlyOnce) {
    const sandbox::Id chat = sharedGroup("demo", "anna");
    const sandbox::Id demo = userId("demo");
    const std::string path =
        LocalStore::defaultDirectory() + "/" + LocalStore::accountFileName(ServiceConfig::current().host, "demo");
    struct Case {
        const char* name;
        // What the file says of the message the service already has.
        OutboxState arrivedState;
        void (*spoil)(const std::string& path);
    };
    const Case cases[] = {
        // A newer version may have sent it and not lived to say so.
        {"newer schema", OutboxState::waiting,
         [](const std::string& p) {
             SQLite::Database db(p, SQLite::OPEN_READWRITE);
             db.exec(
                 "ALTER TABLE outbox ADD COLUMN edit_of INTEGER;"
                 "PRAGMA user_version = " +
                 std::to_string(store::kSchemaVersion + 1));
         }},
        // The file opens; the check after the start finds the page.
        {"pages overwritten", OutboxState::uncertain,
         [](const std::string& p) {
             std::string bytes = test::fileContents(p);
             ASSERT_GT(bytes.size(), 3u * 4096);
             std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\x5a');
             ASSERT_TRUE(g_file_set_contents(p.c_str(), bytes.data(), gssize(bytes.size()), nullptr));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string arrived = std::string("arrived before, ") + c.name;
        const std::string waiting = std::string("still waiting, ") + c.name;
        auto newest = control().act(demo, "GET", "/conversations/" + std::to_string(chat) + "/messages",
                                    {{"limit", "1"}})["messages"][0];
        // The last run's send reached the service; its answer did not reach the file.
        ASSERT_NE(control().postMessage(demo, chat, arrived), 0);
        {
            LocalStore store(ServiceConfig::current().host, "demo");
            std::vector<StoredRow> rows;
            for (int i = 1; i <= 400; ++i) rows.push_back({i, i, std::string(200, 'a' + i % 26)});
            ASSERT_TRUE(store.replaceList(StoreKind::chats, rows));
            ASSERT_TRUE(store.setDraft(chat, "kept draft", std::nullopt));
            OutboxStore outbox(store.path());
            for (auto [text, state] : {std::pair{arrived, c.arrivedState}, {waiting, OutboxState::waiting}}) {
                OutboxEntry entry;
                entry.chatId = chat;
                entry.text = text;
                entry.state = state;
                entry.afterId = newest["id"].get<std::int64_t>();
                entry.afterTimestamp = newest["sentTimestamp"].get<std::int64_t>();
                if (text == waiting) entry.files = {{"note.txt", "the file of " + text}};
                ASSERT_TRUE(outbox.add(entry));
            }
        }
        c.spoil(path);

        signIn();
        ASSERT_TRUE(accountStore());
        std::optional<LocalCache::Rebuilt> rebuilt;
        ASSERT_TRUE(iterateUntil([&] { return rebuilt || (rebuilt = LocalCache::takeRebuilt()); }, kWaitMs));
        EXPECT_FALSE(accountStore()->setAsideCopy().empty());
        EXPECT_EQ(MessageManager::instance().getMessageDraft(chat), "kept draft");
        ASSERT_TRUE(iterateUntil([] { return OutboxManager::instance().count() == 0; }, kWaitMs))
            << OutboxManager::instance().count();

        const auto own = ownMessages(chat);
        auto times = [&](const std::string& text) {
            return std::count_if(own.begin(), own.end(), [&](const auto& m) { return m.first == text; });
        };
        EXPECT_EQ(times(arrived), 1);
        EXPECT_EQ(times(waiting), 1);
        auto sent = std::find_if(own.begin(), own.end(), [&](const auto& m) { return m.first == waiting; });
        ASSERT_NE(sent, own.end());
        EXPECT_EQ(sent->second, (std::vector<std::string>{"note.txt"}));
        EXPECT_TRUE(OutboxStore(accountStore()->path()).all().empty()) << "the fresh file's queue is done";
        ASSERT_TRUE(accountStore()->draft(chat));
        EXPECT_EQ(accountStore()->draft(chat)->text, "kept draft");
        LocalCache::close();
        MessageManager::instance().clearDrafts();
    }
}

}  // namespace
}  // namespace korvel::test
