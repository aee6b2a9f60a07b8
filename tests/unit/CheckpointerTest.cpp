// The write-ahead log reaches the database file through the worker's
// checkpoint once it has grown, and only then.
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvel
