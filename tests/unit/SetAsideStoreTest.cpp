// A store file that cannot be used (from a newer version, or damaged) is set
// aside, and the fresh one keeps what lived only in it: the queued messages
// with their files, in their order, and the drafts, as far as the copy can
// be read; the copy itself stays as it was. Also when the damage is found
// after the start, with the queue and the drafts in memory.
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Core/Clock.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Net/ServiceConfig.h"
#include "Session/LocalCache.h"
#include "Store/AccountStore.h"
#include "Store/LocalStore.h"
#include "Store/Outbox.h"
#include "Store/StoreSchema.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel {
namespace {

constexpr const char* kHost = "service.example.com";
constexpr const char* kUser = "anna";

bool exists(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

void writeFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
}

// Each text fills most of a page, so every row has a page of its own.
std::string filling(char c) {
    return std::string(2500, c);
}

// Overwrites the page that holds `marker` (found once in the file).
void scribbleOver(const std::string& path, const std::string& marker) {
    std::string bytes = test::fileContents(path);
    const std::size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at, bytes.rfind(marker)) << "one copy of the marker";
    const std::size_t page = at / 4096 * 4096;
    std::fill(bytes.begin() + page, bytes.begin() + page + 4096, '\x5a');
    writeFile(path, bytes);
}

struct Expected {
    std::string text;
    std::int64_t chatId;
    OutboxState state;
    std::string reason;
    std::vector<std::string> fileNames;
};

class SetAsideStoreTest : public testing::Test {
protected:
    void SetUp() override {
        Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(1'800'000'000)));  // 2027-01-15T08:00:00Z
    }
    void TearDown() override { Clock::setNowForTesting(std::nullopt); }

    // Cached chats over many pages, four queued messages (one with a file, one
    // refused), two drafts, each on pages of their own, and a chat's alert level.
    void makeStore() {
        LocalStore store(kHost, kUser, {}, dir);
        std::vector<StoredRow> rows;
        for (int i = 1; i <= 200; ++i) rows.push_back({i, i, std::string(200, 'a' + i % 26)});
        ASSERT_TRUE(store.replaceList(StoreKind::chats, rows));
        OutboxStore outbox(store.path());
        auto add = [&](std::int64_t chatId, std::string text, std::vector<OutboxFile> files = {},
                       OutboxState state = OutboxState::waiting, std::string reason = "") {
            OutboxEntry e;
            e.chatId = chatId;
            e.text = std::move(text);
            e.afterId = 500;
            e.afterTimestamp = 1799999000;
            e.queued = 1799999100;
            e.state = state;
            e.reason = std::move(reason);
            e.files = std::move(files);
            ASSERT_TRUE(outbox.add(e));
        };
        add(7, "first " + filling('A'));
        add(8, "second " + filling('B'));
        add(7, "third " + filling('C'), {{"plan.pdf", "%PDF-" + filling('H') + std::string("\0\xff", 2)}});
        add(9, "fourth " + filling('G'), {}, OutboxState::refused, "1201");
        ASSERT_TRUE(store.setDraft(7, "draft seven " + filling('D'), std::string(R"({"id":70})")));
        ASSERT_TRUE(store.setDraft(9, "draft nine " + filling('E'), std::nullopt));
        ASSERT_TRUE(store.setAlertLevel(8, 1));
    }

    // The fresh store's queue, in order.
    static void expectQueue(const LocalStore& store, const std::vector<Expected>& expected) {
        OutboxStore outbox(store.path());
        const std::vector<OutboxEntry> all = outbox.all();
        ASSERT_EQ(all.size(), expected.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(expected[i].text);
            EXPECT_EQ(all[i].text.substr(0, all[i].text.find(' ')), expected[i].text);
            EXPECT_EQ(all[i].chatId, expected[i].chatId);
            EXPECT_EQ(all[i].state, expected[i].state);
            EXPECT_EQ(all[i].reason, expected[i].reason);
            EXPECT_EQ(all[i].afterId, 500);
            EXPECT_EQ(all[i].afterTimestamp, 1799999000);
            EXPECT_EQ(all[i].queued, 1799999100);
            std::vector<std::string> names;
            for (const OutboxFile& f : all[i].files) names.push_back(f.name);
            EXPECT_EQ(names, expected[i].fileNames);
        }
        if (all.size() > 1) {
            EXPECT_LT(all.front().id, all.back().id);
        }
    }

    std::string dir = test::freshDirectory("setaside");
    std::string path = dir + "/" + LocalStore::accountFileName(kHost, kUser);
};

TEST_F(SetAsideStoreTest, TheFreshFileKeepsTheQueueTheDraftsAndTheAlertLevelsTheCopyStillGives) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
        const char* setAsideAs;
        std::vector<Expected> queue;
        std::vector<std::int64_t> draftChats;
    };
    // What this program cannot know of is left out; what it knows is all there.
    const auto newer = [](const std::string& p) {
        SQLite::Database db(p, SQLite::OPEN_READWRITE);
        db.exec(
            "ALTER TABLE outbox ADD COLUMN edit_of INTEGER;"
            "ALTER TABLE drafts ADD COLUMN format TEXT NOT NULL DEFAULT 'plain';"
            "CREATE TABLE outbox_links (entry_id INTEGER NOT NULL, url TEXT NOT NULL);"
            "PRAGMA user_version = " +
            std::to_string(store::kSchemaVersion + 1));
    };
    // The second message's page, the third one's file and the second draft's page are gone.
    const auto damaged = [](const std::string& p) {
        scribbleOver(p, filling('B'));
        scribbleOver(p, filling('H'));
        scribbleOver(p, filling('E'));
    };
    const std::vector<Expected> all = {
        {"first", 7, OutboxState::uncertain, "", {}},
        {"second", 8, OutboxState::uncertain, "", {}},
        {"third", 7, OutboxState::uncertain, "", {"plan.pdf"}},
        {"fourth", 9, OutboxState::refused, "1201", {}},
    };
    const Case cases[] = {
        {"newer schema", newer, ".newer-20270115T080000Z", all, {7, 9}},
        {"pages overwritten",
         damaged,
         ".damaged-20270115T080000Z",
         {
             {"first", 7, OutboxState::uncertain, "", {}},
             // Not sent without its file: it waits for the user.
             {"third", 7, OutboxState::refused, std::string(kFilesUnreadable), {}},
             {"fourth", 9, OutboxState::refused, "1201", {}},
         },
         {7}},
    };
    const std::string name = LocalStore::accountFileName(kHost, kUser);
    for (LocalStore::Check check : {LocalStore::Check::atOpen, LocalStore::Check::later}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (check == LocalStore::Check::later ? ", checked later" : ""));
            for (const std::string& old : {name, name + "-wal", name + "-shm", name + c.setAsideAs})
                g_unlink((dir + "/" + old).c_str());
            makeStore();
            c.spoil(path);
            const std::string spoiled = test::fileContents(path);

            LocalStore store(kHost, kUser, {}, dir, check);
            if (check == LocalStore::Check::later) {
                bool heard = false;
                store.checkIntegrityInBackground([&](bool) { heard = true; });
                ASSERT_TRUE(test::iterateUntil([&] { return heard; }));
            }
            const std::string aside = dir + "/" + name + c.setAsideAs;
            ASSERT_TRUE(store.isOpen());
            EXPECT_EQ(store.setAsideCopy(), aside);
            EXPECT_EQ(store.count(StoreKind::chats), 0) << "the cache starts afresh";
            expectQueue(store, c.queue);
            std::vector<std::int64_t> draftChats;
            for (const StoredDraft& d : store.drafts()) draftChats.push_back(d.chatId);
            EXPECT_EQ(draftChats, c.draftChats);
            ASSERT_TRUE(store.draft(7));
            EXPECT_EQ(store.draft(7)->text, "draft seven " + filling('D'));
            EXPECT_EQ(store.draft(7)->quotedMessage, R"({"id":70})");
            EXPECT_EQ(store.alertLevels(), (std::map<std::int64_t, int>{{8, 1}}));

            // Read, never written, and nothing made beside it.
            EXPECT_EQ(test::fileContents(aside), spoiled);
            EXPECT_FALSE(exists(aside + "-wal"));
            EXPECT_FALSE(exists(aside + "-shm"));
            // What was kept is the fresh file's: a new message goes after it.
            OutboxStore outbox(store.path());
            OutboxEntry later;
            later.chatId = 7;
            later.text = "later";
            ASSERT_TRUE(outbox.add(later));
            EXPECT_EQ(outbox.all().back().text, "later");
        }
    }
}

TEST_F(SetAsideStoreTest, AFileThatIsNoDatabaseKeepsNothingAndStillStartsAfresh) {
    writeFile(path, std::string(8192, '\x17'));
    LocalStore store(kHost, kUser, {}, dir);
    ASSERT_TRUE(store.isOpen());
    EXPECT_FALSE(store.setAsideCopy().empty());
    EXPECT_TRUE(OutboxStore(store.path()).all().empty());
    EXPECT_TRUE(store.drafts().empty());
}

// The signed-in account's file found damaged after the start: the queue and
// the drafts in memory go on in the fresh file, and the user is told once.
class RebuiltAccountStoreTest : public testing::Test {
protected:
    void TearDown() override {
        LocalCache::removeAccount("cora");
        MessageManager::instance().clearDrafts();
    }
};

TEST_F(RebuiltAccountStoreTest, TheQueueInMemoryGoesToTheFreshFileAndIsToldOnce) {
    const std::string path =
        LocalStore::defaultDirectory() + "/" + LocalStore::accountFileName(ServiceConfig::current().host, "cora");
    {
        LocalStore store(ServiceConfig::current().host, "cora");
        std::vector<StoredRow> rows;
        for (int i = 1; i <= 400; ++i) rows.push_back({i, i, std::string(200, 'a' + i % 26)});
        ASSERT_TRUE(store.replaceList(StoreKind::chats, rows));
        ASSERT_TRUE(store.setDraft(4, "from the last run", std::nullopt));
        ASSERT_TRUE(store.setDraft(6, "sent since", std::nullopt));
    }
    std::string bytes = test::fileContents(path);
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\x5a');
    writeFile(path, bytes);

    LocalCache::openAccount("cora");
    ASSERT_NE(accountStore(), nullptr);
    EXPECT_FALSE(LocalCache::takeRebuilt()) << "the file opened; its pages are read later";
    auto& outbox = OutboxManager::instance();
    for (const char* text : {"queued one", "queued two"}) {
        OutboxManager::Draft d;
        d.chatId = 3;
        d.text = text;
        d.files = {{"a.txt", "a"}};
        d.afterId = 10;
        ASSERT_TRUE(outbox.enqueue(std::move(d)));
    }
    MessageManager::instance().setMessageDraft(6, "");
    ASSERT_TRUE(test::iterateUntil([] { return accountStore() && accountStore()->count(StoreKind::chats) == 0; }));

    const std::vector<OutboxEntry> fresh = OutboxStore(accountStore()->path()).all();
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].text, "queued one");
    EXPECT_EQ(fresh[1].text, "queued two");
    EXPECT_EQ(fresh[1].state, OutboxState::waiting) << "as held in memory";
    ASSERT_EQ(fresh[1].files.size(), 1u);
    EXPECT_EQ(fresh[1].files[0].data, "a");
    std::vector<std::int64_t> draftChats;
    for (const StoredDraft& d : accountStore()->drafts()) draftChats.push_back(d.chatId);
    EXPECT_EQ(draftChats, (std::vector<std::int64_t>{4})) << "the draft cleared since stays cleared";
    const auto rebuilt = LocalCache::takeRebuilt();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->messages, 2u);
    EXPECT_EQ(rebuilt->drafts, 1u);
    EXPECT_FALSE(LocalCache::takeRebuilt()) << "once";

    // The queue goes on in the fresh file: a removal lands there, and a
    // restart finds what is left.
    ASSERT_TRUE(outbox.remove(fresh[0].id));
    LocalCache::close();
    LocalCache::openAccount("cora");
    ASSERT_EQ(outbox.count(), 1u);
    EXPECT_EQ(outbox.messages(3).front()->text, "queued two");
    EXPECT_EQ(MessageManager::instance().getMessageDraft(4), "from the last run");
    EXPECT_FALSE(LocalCache::takeRebuilt());
}

}  // namespace
}  // namespace korvel
