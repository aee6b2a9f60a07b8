#include "Store/StoreSchema.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

namespace korvel::store {

namespace {

struct Step {
    int version;
    const char* sql;
};

// Append only: a released step never changes, a new version adds a step.
constexpr Step kSteps[] = {
    {1,
     "CREATE TABLE entities (kind INTEGER NOT NULL, id INTEGER NOT NULL, sort_key INTEGER NOT NULL,"
     " json TEXT NOT NULL, PRIMARY KEY (kind, id)) WITHOUT ROWID;"
     "CREATE TABLE messages (chat_id INTEGER NOT NULL, id INTEGER NOT NULL, sort_key INTEGER NOT NULL,"
     " json TEXT NOT NULL, PRIMARY KEY (chat_id, id)) WITHOUT ROWID;"
     "CREATE TABLE marks (name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
     "CREATE TABLE drafts (chat_id INTEGER PRIMARY KEY, text TEXT NOT NULL, quote TEXT,"
     " updated INTEGER NOT NULL);"},
    // Paging in list order without sorting the whole kind, and a bound on the
    // number of chats whose messages are kept: the chats that already have
    // messages count as opened, in id order.
    {2,
     "CREATE INDEX entities_order ON entities (kind, sort_key, id);"
     "CREATE INDEX messages_order ON messages (chat_id, sort_key, id);"
     "CREATE TABLE opened_chats (chat_id INTEGER PRIMARY KEY, seq INTEGER NOT NULL);"
     "INSERT INTO opened_chats (chat_id, seq) SELECT chat_id, row_number() OVER (ORDER BY chat_id)"
     " FROM (SELECT DISTINCT chat_id FROM messages);"},
    // Messages written while they could not go out, in the order written,
    // with their files; they live nowhere else until the service has them.
    {3,
     "CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id INTEGER NOT NULL,"
     " text TEXT NOT NULL, quote_id INTEGER, quote TEXT, queued INTEGER NOT NULL,"
     " after_id INTEGER NOT NULL, after_ts INTEGER NOT NULL, state INTEGER NOT NULL, reason TEXT NOT NULL DEFAULT '');"
     "CREATE TABLE outbox_files (entry_id INTEGER NOT NULL,"
     " idx INTEGER NOT NULL, name TEXT NOT NULL, data BLOB NOT NULL, PRIMARY KEY (entry_id, idx));"},
};

static_assert(std::size(kSteps) == kSchemaVersion, "one step per schema version");

}  // namespace

int schemaVersion(SQLite::Database& db) {
    return db.execAndGet("PRAGMA user_version").getInt();
}

void migrateSchema(SQLite::Database& db, int target) {
    if (schemaVersion(db) >= target) return;
    for (const Step& step : kSteps) {
        if (step.version > target) break;
        // Immediate: a second process upgrading the same file waits, then sees the new version.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (schemaVersion(db) >= step.version) continue;
        db.exec(step.sql);
        db.exec("PRAGMA user_version = " + std::to_string(step.version));
        transaction.commit();
    }
}

}  // namespace korvel::store
