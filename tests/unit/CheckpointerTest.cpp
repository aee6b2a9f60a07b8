// The write-ahead log reaches the database file through the worker's
// checkpoint once it has grown, and only then.
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Store/Checkpointer.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel {
namespace {

goffset sizeOf(const std::string& path) {
    GStatBuf st;
    return g_stat(path.c_str(), &st) == 0 ? goffset(st.st_size) : -1;
}

TEST(CheckpointerTest, CopiesTheLogIntoTheFileOnceItHasGrown) {
    std::string path = test::tempRoot() + "/checkpoint.sqlite";
    g_remove(path.c_str());
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const goffset empty = sizeOf(path);
    Checkpointer checkpointer(db.getHandle(), path, 40);

    auto insert = [&](int rows) {
        SQLite::Transaction transaction(db);
        SQLite::Statement statement(db, "INSERT INTO t (body) VALUES (?)");
        for (int i = 0; i < rows; ++i) {
            statement.bind(1, std::string(2000, 'x'));
            statement.exec();
            statement.reset();
        }
        transaction.commit();
    };
    insert(5);  // a few frames: stays in the log
    EXPECT_FALSE(checkpointer.running());
    test::iterateFor(50);
    EXPECT_EQ(sizeOf(path), empty);

    insert(100);  // past the threshold: the worker copies it
    ASSERT_TRUE(test::iterateUntil([&] { return !checkpointer.running(); }));
    EXPECT_GT(sizeOf(path), empty + 100 * 2000);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM t").getInt(), 105);
}

// The checkpoint sequence number of the log's header (big-endian, bytes 12-15):
// it grows each time the log starts afresh.
std::uint32_t logSequence(const std::string& path) {
    gchar* bytes = nullptr;
    gsize size = 0;
    std::uint32_t sequence = 0;
    if (g_file_get_contents((path + "-wal").c_str(), &bytes, &size, nullptr) && size >= 16)
        for (int i = 12; i < 16; ++i) sequence = (sequence << 8) | static_cast<unsigned char>(bytes[i]);
    g_free(bytes);
    return sequence;
}

// Once all of the log is in the file, the worker starts the next log (the
// write that syncs its header), so the main loop's next commit only appends.
TEST(CheckpointerTest, TheWorkerStartsTheNextLog) {
    std::string path = test::tempRoot() + "/restart.sqlite";
    g_remove(path.c_str());
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
    Checkpointer checkpointer(db.getHandle(), path, 40);
    const std::uint32_t before = logSequence(path);
    {
        SQLite::Transaction transaction(db);
        for (int i = 0; i < 100; ++i) db.exec("INSERT INTO t (body) VALUES (printf('%.2000c', 'x'))");
        transaction.commit();
    }
    ASSERT_TRUE(test::iterateUntil([&] { return !checkpointer.running(); }));
    // No commit of this connection since: the worker restarted the log.
    EXPECT_GT(logSequence(path), before);
    db.exec("INSERT INTO t (body) VALUES ('after')");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM t").getInt(), 101);
}

}  // namespace
}  // namespace korvel
