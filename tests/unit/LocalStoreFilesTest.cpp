// The local store's files: damaged or newer ones set aside, old schemas
// upgraded with their content, owner-only permissions, and a client that goes
// on without a store where none can be written.
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Core/Clock.h"
#include "Store/LocalStore.h"
#include "Store/StoreSchema.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel {
namespace {

// Every store here is opened for this one account, so tests are kept apart by their directories
// alone.
constexpr const char* kHost = "service.example.com";
constexpr const char* kUser = "anna";

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(d)) names.push_back(name);
        g_dir_close(d);
    }
    // A directory is read in no fixed order, so the names are sorted to be comparable with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission bits and drops the file type. A path that cannot be examined gives -1,
// which matches no mode a test expects.
int modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

void writeFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
}

// A store that works: it takes a write and gives it back.
void expectWorking(LocalStore& store) {
    ASSERT_TRUE(store.isOpen());
    // Uses chat 1, the same one that makeFullStore gives a draft, so an old draft that survived
    // would be overwritten here rather than noticed; the tests look at the old content by other
    // means.
    EXPECT_TRUE(store.setDraft(1, "fresh", std::nullopt));
    ASSERT_TRUE(store.draft(1));
    EXPECT_EQ(store.draft(1)->text, "fresh");
}

// Every call of a store that could not be made is a quiet no-op.
void expectInert(LocalStore& store) {
    // Writes answer false and reads answer empty, so a caller can go on without first asking
    // whether the store is open.
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.replaceList(StoreKind::chats, {{1, 0, "{}"}}));
    EXPECT_FALSE(store.upsertRows(StoreKind::chats, {{1, 0, "{}"}}));
    EXPECT_FALSE(store.deleteRows(StoreKind::chats, {1}));
    EXPECT_FALSE(store.putMessages(1, {{1, 0, "{}"}}));
    EXPECT_FALSE(store.deleteMessages(1, {1}));
    EXPECT_FALSE(store.setMark("emLastFetchedChats", "1"));
    EXPECT_FALSE(store.setDraft(1, "text", std::nullopt));
    EXPECT_FALSE(store.clearDraft(1));
    EXPECT_FALSE(store.clearCache());
    EXPECT_TRUE(store.rows(StoreKind::chats, 0, 10).empty());
    EXPECT_EQ(store.count(StoreKind::chats), 0);
    EXPECT_TRUE(store.messages(1, 10).empty());
    EXPECT_TRUE(store.marks().empty());
    EXPECT_FALSE(store.draft(1));
    EXPECT_TRUE(store.drafts().empty());
}

class LocalStoreFilesTest : public testing::Test {
protected:
    // Some tests freeze the clock for the whole process; without this, later tests would go on
    // living in that moment.
    void TearDown() override { Clock::setNowForTesting(std::nullopt); }

    // A store file with a draft and enough rows to span many pages.
    void makeFullStore() {
        LocalStore store(kHost, kUser, {}, dir);
        std::vector<StoredRow> rows;
        // 400 rows of 200 characters are 80,000 in all, about 20 pages of 4096 bytes. Cutting the
        // file after three pages or overwriting its third therefore hits pages in use. The store
        // closes at the end of this method, before anybody touches the file.
        for (int i = 1; i <= 400; ++i) rows.push_back({i, i, std::string(200, 'a' + i % 26)});
        ASSERT_TRUE(store.replaceList(StoreKind::chats, rows));
        ASSERT_TRUE(store.setDraft(1, "old draft", std::nullopt));
    }

    std::string dir = test::freshDirectory("store");
    std::string path = dir + "/" + LocalStore::accountFileName(kHost, kUser);
};

TEST_F(LocalStoreFilesTest, UnusableFilesAreMovedAsideAndAFreshStoreWorks) {
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(1'800'000'000)));  // 2027-01-15T08:00:00Z
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
        const char* setAsideAs;
    };
    // The lambdas capture nothing, so they fit a plain function pointer. The suffix expected in a
    // row tells damage from a schema that is merely too new, and its time is the frozen clock's.
    const Case cases[] = {
        {"garbage bytes",
         [](const std::string& p) {
             std::string bytes;
             for (int i = 0; i < 8192; ++i) bytes += static_cast<char>((i * 7919) % 251);
             writeFile(p, bytes);
         },
         ".damaged-20270115T080000Z"},
        {"truncated file", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 3 * 4096 + 100), 0); },
         ".damaged-20270115T080000Z"},
        {"scribbled page",
         [](const std::string& p) {
             std::string bytes = test::fileContents(p);
             // Overwrites bytes 8192 to 12287 and leaves the beginning alone, so the file still
             // looks like a database until that page is read.
             std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\x5a');
             writeFile(p, bytes);
         },
         ".damaged-20270115T080000Z"},
        {"newer schema",
         [](const std::string& p) {
             // The file stays healthy; its version is simply one above what this program knows. It
             // must be kept as well, under a name that says newer instead of damaged.
             SQLite::Database db(p, SQLite::OPEN_READWRITE);
             db.exec("PRAGMA user_version = " + std::to_string(store::kSchemaVersion + 1));
         },
         ".newer-20270115T080000Z"},
    };
    const std::string name = LocalStore::accountFileName(kHost, kUser);
    // Checked at open, or opened at once and checked a moment later (a start).
    for (LocalStore::Check check : {LocalStore::Check::atOpen, LocalStore::Check::later}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (check == LocalStore::Check::later ? ", checked later" : ""));
            // The clock stands still, so a file set aside by the previous case would claim the
            // same name and push this one to a numbered suffix.
            for (const std::string& old : namesIn(dir)) g_unlink((dir + "/" + old).c_str());
            makeFullStore();
            c.spoil(path);
            // Taken after the spoiling and before the store opens the file, to compare with what
            // was set aside.
            const std::string spoiled = test::fileContents(path);

            LocalStore store(kHost, kUser, {}, dir, check);
            if (check == LocalStore::Check::later) {
                // As a start does it: the pages are read on a worker.
                bool heard = false;
                // The damage may come to light only through this check, so the test waits for its
                // answer before it expects a fresh store in place.
                store.checkIntegrityInBackground([&](bool) { heard = true; });
                ASSERT_TRUE(test::iterateUntil([&] { return heard; }));
            }
            expectWorking(store);
            // None of the 400 old rows may show up in the fresh store.
            EXPECT_EQ(store.count(StoreKind::chats), 0);
            EXPECT_EQ(store.draft(1)->text, "fresh") << "the old draft went with the file";
            const std::string aside = dir + "/" + name + c.setAsideAs;
            EXPECT_EQ(test::fileContents(aside), spoiled) << "moved as it was";
        }
    }
}

TEST_F(LocalStoreFilesTest, ASecondDamageInTheSameSecondOverwritesNothing) {
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(1'800'000'000)));
    const std::string name = LocalStore::accountFileName(kHost, kUser);
    // The second round writes its garbage over the fresh store left by the first. Both happen in
    // the same frozen second, so both want the same name.
    for (const char* bytes : {"first garbage, not a database at all.....", "second garbage, not a database either."}) {
        writeFile(path, std::string(bytes) + std::string(2000, '#'));
        LocalStore store(kHost, kUser, {}, dir);
        expectWorking(store);
    }
    EXPECT_EQ(test::fileContents(dir + "/" + name + ".damaged-20270115T080000Z").substr(0, 5), "first");
    // The later file gets "-2" and the earlier one keeps its name and content.
    EXPECT_EQ(test::fileContents(dir + "/" + name + ".damaged-20270115T080000Z-2").substr(0, 6), "second");
}

TEST_F(LocalStoreFilesTest, TheFirstSchemaIsUpgradedWithItsContent) {
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Stops the migration at version 1, which produces a file as the first schema left it,
        // without needing a stored sample.
        store::migrateSchema(db, 1);
        ASSERT_EQ(store::schemaVersion(db), 1);
        // The 2 in front is the kind that is read back below as chats. The third column is the
        // position: chat 1 has 20 and chat 2 has 10, so chat 2 comes first after the upgrade.
        db.exec(
            R"(INSERT INTO entities VALUES (2, 1, 20, '{"id":1}'), (2, 2, 10, '{"id":2}');
               INSERT INTO messages VALUES (1, 11, 100, '{"id":11}'), (1, 12, 200, '{"id":12}');
               INSERT INTO marks VALUES ('emLastFetchedChats', '1700000000');
               INSERT INTO drafts VALUES (1, 'kept', '{"id":11}', 1700000000);)");
    }
    {
        // With room for a single opened chat, storing messages for chat 2 further down has to push
        // out chat 1, provided the upgrade registered chat 1 as opened.
        LocalStore store(kHost, kUser, {.messagesPerChat = 300, .openedChats = 1}, dir);
        ASSERT_TRUE(store.isOpen());
        EXPECT_EQ(store.rows(StoreKind::chats, 0, 10), (std::vector<std::string>{R"({"id":2})", R"({"id":1})"}));
        EXPECT_EQ(store.messages(1, 10), (std::vector<std::string>{R"({"id":11})", R"({"id":12})"}));
        EXPECT_EQ(store.marks().at("emLastFetchedChats"), "1700000000");
        EXPECT_EQ(store.draft(1)->quotedMessage, R"({"id":11})");
        // The old chat counts as opened, so a newly opened one displaces it.
        ASSERT_TRUE(store.putMessages(2, {{21, 300, R"({"id":21})"}}));
        EXPECT_TRUE(store.messages(1, 10).empty());
    }
    // With the store closed, just the database remains: the upgrade happened in place, with
    // nothing set aside.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{LocalStore::accountFileName(kHost, kUser)}));
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(store::schemaVersion(db), store::kSchemaVersion);
}

TEST_F(LocalStoreFilesTest, AFreshFileIsMadeThroughEverySchemaStep) {
    { LocalStore store(kHost, kUser, {}, dir); }
    // A second connection looks at the file after the store has closed. The WAL mode can still be
    // read then because SQLite records it in the file.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(store::schemaVersion(db), store::kSchemaVersion);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_TRUE(db.tableExists("opened_chats"));
}

TEST_F(LocalStoreFilesTest, OnlyTheOwnerMayReadOrEnter) {
    const mode_t oldMask = umask(0);  // no help from the umask
    // Starts from a directory that others may enter, so the store has to tighten an existing one
    // and not just create new ones properly.
    ASSERT_EQ(g_chmod(dir.c_str(), 0755), 0);
    LocalStore store(kHost, kUser, {}, dir);
    // The write makes sure that the -wal and -shm files exist while the store is open; they hold
    // content too and need the same mode.
    ASSERT_TRUE(store.putMessages(1, {{1, 1, "{}"}}));
    EXPECT_EQ(modeOf(dir), 0700);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(path + suffix), 0600) << suffix;
    // Neither of these two levels exists yet, so the store has to create the path itself.
    const std::string nested = dir + "/made/here";
    LocalStore elsewhere(kHost, kUser, {}, nested);
    EXPECT_EQ(modeOf(nested), 0700);
    EXPECT_EQ(modeOf(elsewhere.path()), 0600);
    // The mask belongs to the whole process and would otherwise loosen the files of later tests.
    umask(oldMask);
}

TEST_F(LocalStoreFilesTest, WithoutAWritablePlaceEveryCallIsAQuietNoOp) {
    // A regular file in the middle of the path makes it impossible to create the directory, even
    // for root, whom file modes would not stop.
    writeFile(dir + "/file", "not a directory");
    LocalStore store(kHost, kUser, {}, dir + "/file/korvel");
    expectInert(store);
}

TEST_F(LocalStoreFilesTest, AReadOnlyDirectoryLeavesTheFileAsItIs) {
    // First the file itself is read-only, then it is writable but its directory is not, so SQLite
    // cannot create the files it needs beside it. Both must end in a store that does nothing.
    for (int fileMode : {0400, 0600}) {
        SCOPED_TRACE(fileMode);
        makeFullStore();
        const std::string before = test::fileContents(path);
        ASSERT_EQ(g_chmod(path.c_str(), fileMode), 0);
        ASSERT_EQ(g_chmod(dir.c_str(), 0500), 0);
        const std::string probe = dir + "/probe";
        // If this write succeeds, the modes do not hold for the user and the test would prove
        // nothing. The directory is made writable again before skipping.
        if (g_file_set_contents(probe.c_str(), "", 0, nullptr)) {
            g_unlink(probe.c_str());
            g_chmod(dir.c_str(), 0700);
            GTEST_SKIP() << "file modes do not bind this user (root)";
        }
        {
            LocalStore store(kHost, kUser, {}, dir);
            expectInert(store);
        }
        // Permissions come back before the checks, and the next round needs them to write its
        // store into the same directory.
        ASSERT_EQ(g_chmod(dir.c_str(), 0700), 0);
        ASSERT_EQ(g_chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{LocalStore::accountFileName(kHost, kUser)}));
        // Not a byte may differ: a store that cannot write must not take the file for damaged or
        // move it away.
        EXPECT_EQ(test::fileContents(path), before);
    }
}

TEST_F(LocalStoreFilesTest, AFullDiskFailsWritesQuietlyAndKeepsWhatWasThere) {
    LocalStore store(kHost, kUser, {}, dir);
    ASSERT_TRUE(store.replaceList(StoreKind::chats, {{1, 0, "{}"}}));
    store.limitPagesForTesting(1);  // no room beyond what is used
    std::vector<StoredRow> big;
    // Half a million characters cannot fit into the few pages in use, so the write fails partway
    // and not at its first row.
    for (int i = 0; i < 1000; ++i) big.push_back({i, i, std::string(500, 'x')});
    EXPECT_FALSE(store.replaceList(StoreKind::chats, big));
    EXPECT_FALSE(store.putMessages(1, big));
    // Replacing a list removes the old rows as well, so the failure has to bring back the single
    // row that was there before.
    EXPECT_EQ(store.rows(StoreKind::chats, 0, 10), (std::vector<std::string>{"{}"})) << "rolled back";
    // None of the thousand messages may stay behind: a batch is stored whole or not at all.
    EXPECT_TRUE(store.messages(1, 10).empty());
}

}  // namespace
}  // namespace korvel
