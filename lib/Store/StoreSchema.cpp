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
    // Full-text search over the kept messages: a document per message with
    // text or files, kept in step with the messages by triggers, so every
    // connection that writes messages (the background task's too) keeps it
    // right. The document's rowid orders by sent time (second << 20, then
    // arrival), so the newest hits come straight from the index. The index
    // holds ß as ss; the documents keep the text as sent, and since that
    // changes no token count, snippets still mark the right words.
    {4,
     "CREATE TABLE search_docs (rowid INTEGER PRIMARY KEY, chat_id INTEGER NOT NULL, message_id INTEGER NOT NULL,"
     " sent INTEGER NOT NULL, sender_id INTEGER NOT NULL, body TEXT NOT NULL, files TEXT NOT NULL,"
     " sender TEXT NOT NULL);"
     "CREATE UNIQUE INDEX search_docs_message ON search_docs (chat_id, message_id);"
     "CREATE VIRTUAL TABLE search_index USING fts5 (body, files, sender, content = 'search_docs',"
     " content_rowid = 'rowid', tokenize = 'unicode61 remove_diacritics 2');"
     "CREATE TRIGGER search_docs_added AFTER INSERT ON search_docs BEGIN"
     " INSERT INTO search_index (rowid, body, files, sender) VALUES (new.rowid,"
     " replace(replace(new.body, 'ß', 'ss'), 'ẞ', 'SS'), replace(replace(new.files, 'ß', 'ss'), 'ẞ', 'SS'),"
     " replace(replace(new.sender, 'ß', 'ss'), 'ẞ', 'SS')); END;"
     "CREATE TRIGGER search_docs_removed AFTER DELETE ON search_docs BEGIN"
     " INSERT INTO search_index (search_index, rowid, body, files, sender) VALUES ('delete', old.rowid,"
     " replace(replace(old.body, 'ß', 'ss'), 'ẞ', 'SS'), replace(replace(old.files, 'ß', 'ss'), 'ẞ', 'SS'),"
     " replace(replace(old.sender, 'ß', 'ss'), 'ẞ', 'SS')); END;"
     "CREATE TRIGGER messages_search_removed AFTER DELETE ON messages BEGIN"
     " DELETE FROM search_docs WHERE chat_id = old.chat_id AND message_id = old.id; END;"
#define KORVEL_SEARCH_DOC_FROM_NEW                                                                                   \
    " DELETE FROM search_docs WHERE chat_id = new.chat_id AND message_id = new.id;"                                  \
    " INSERT INTO search_docs (rowid, chat_id, message_id, sent, sender_id, body, files, sender)"                    \
    " SELECT (SELECT coalesce(max(rowid) + 1, m.s << 20) FROM search_docs"                                           \
    "  WHERE rowid >= m.s << 20 AND rowid < (m.s + 1) << 20),"                                                       \
    " new.chat_id, new.id, new.sort_key, m.sender_id, m.body, m.files,"                                              \
    " coalesce((SELECT CASE WHEN json_valid(e.json) AND json_type(e.json, '$.displayName') = 'text'"                 \
    "  THEN json_extract(e.json, '$.displayName') END FROM entities e WHERE e.kind = 1 AND e.id = m.sender_id),"     \
    "  (SELECT json_extract(p.value, '$.user.displayName') FROM entities c, json_each(CASE WHEN json_valid(c.json)"  \
    "  THEN c.json ELSE '{}' END, '$.members') p WHERE c.kind = 2 AND c.id = new.chat_id AND p.type = 'object'"      \
    "  AND json_type(p.value, '$.user.displayName') = 'text' AND json_extract(p.value, '$.user.id') = m.sender_id)," \
    "  '')"                                                                                                          \
    " FROM (SELECT min(max(new.sort_key, 0), 4398046511103) AS s,"                                                   \
    "  CASE WHEN json_type(j, '$.senderID') = 'integer' THEN json_extract(j, '$.senderID') ELSE 0 END AS sender_id," \
    "  CASE WHEN json_type(j, '$.text') = 'text' THEN json_extract(j, '$.text') ELSE '' END AS body,"                \
    "  coalesce(CASE WHEN json_type(j, '$.attachments') = 'array' THEN (SELECT group_concat(json_extract(value,"     \
    "  '$.filename'), ' ') FROM json_each(j, '$.attachments') WHERE type = 'object'"                                 \
    "  AND json_type(value, '$.filename') = 'text') END, '') AS files,"                                              \
    "  json_type(j) = 'object' AND coalesce(json_extract(j, '$.status'), '') IS NOT 'deleted'"                       \
    "  AND NOT (json_type(j, '$.replyToID') IS 'integer' AND json_extract(j, '$.replyToID') > 0) AS wanted"          \
    "  FROM (SELECT CASE WHEN json_valid(new.json) THEN new.json ELSE '[]' END AS j)) AS m"                          \
    " WHERE m.wanted AND (m.body != '' OR m.files != '');"
     "CREATE TRIGGER messages_search_added AFTER INSERT ON messages BEGIN" KORVEL_SEARCH_DOC_FROM_NEW " END;"
     "CREATE TRIGGER messages_search_changed AFTER UPDATE ON messages BEGIN"
     " DELETE FROM search_docs WHERE chat_id = old.chat_id AND message_id = old.id;" KORVEL_SEARCH_DOC_FROM_NEW " END;"
     "UPDATE messages SET json = json;"
     // Where the background history filler stands in each chat.
     "CREATE TABLE search_history (chat_id INTEGER PRIMARY KEY, oldest INTEGER, oldest_id INTEGER,"
     " complete INTEGER NOT NULL DEFAULT 0);"},
#undef KORVEL_SEARCH_DOC_FROM_NEW
    // A chat's own search walks its documents newest first: in an index the
    // rowid follows the key, and the rowid is the documents' time order.
    // The search's folded copy of each document (case and marks gone, as
    // search_fold makes it, a function every writing connection adds), so
    // the pass that looks inside words reads it without folding every text.
    {5,
     "CREATE INDEX search_docs_chat ON search_docs (chat_id);"
     "CREATE TABLE search_folded (rowid INTEGER PRIMARY KEY, body TEXT NOT NULL, files TEXT NOT NULL,"
     " sender TEXT NOT NULL);"
     "INSERT INTO search_folded (rowid, body, files, sender)"
     " SELECT rowid, search_fold(body), search_fold(files), search_fold(sender) FROM search_docs;"
     "CREATE TRIGGER search_docs_folded AFTER INSERT ON search_docs BEGIN"
     " INSERT OR REPLACE INTO search_folded (rowid, body, files, sender) VALUES (new.rowid, search_fold(new.body),"
     " search_fold(new.files), search_fold(new.sender)); END;"
     "CREATE TRIGGER search_docs_unfolded AFTER DELETE ON search_docs BEGIN"
     " DELETE FROM search_folded WHERE rowid = old.rowid; END;"
     // The index's segments are merged in small steps by the background
     // connections (mergeSearchIndex), never as part of some commit, where
     // the merge work would land on the main loop's writes too.
     "INSERT INTO search_index (search_index, rank) VALUES ('automerge', 0);"},
    // One folding for the index and the query: the index is made from the
    // folded copy (search_fold, as the query's words are folded), so its
    // tokenizer only splits words, marks included (Devanagari's vowels).
    // The folded copy is written again, as the folding changed.
    {6,
     "DROP TRIGGER search_docs_added;"
     "DROP TRIGGER search_docs_removed;"
     "DROP TRIGGER search_docs_folded;"
     "DROP TRIGGER search_docs_unfolded;"
     "DROP TABLE search_index;"
     "DELETE FROM search_folded;"
     "INSERT INTO search_folded (rowid, body, files, sender)"
     " SELECT rowid, search_fold(body), search_fold(files), search_fold(sender) FROM search_docs;"
     "CREATE VIRTUAL TABLE search_index USING fts5 (body, files, sender, content = 'search_folded',"
     " content_rowid = 'rowid', tokenize = 'unicode61 remove_diacritics 0 categories ''L* N* Co M*''');"
     "INSERT INTO search_index (search_index) VALUES ('rebuild');"
     "INSERT INTO search_index (search_index, rank) VALUES ('automerge', 0);"
     // A folded row left under the rowid goes first, with its index entry.
     "CREATE TRIGGER search_docs_added AFTER INSERT ON search_docs BEGIN"
     " INSERT INTO search_index (search_index, rowid, body, files, sender)"
     " SELECT 'delete', rowid, body, files, sender FROM search_folded WHERE rowid = new.rowid;"
     " DELETE FROM search_folded WHERE rowid = new.rowid;"
     " INSERT INTO search_folded (rowid, body, files, sender) VALUES (new.rowid, search_fold(new.body),"
     " search_fold(new.files), search_fold(new.sender));"
     " INSERT INTO search_index (rowid, body, files, sender)"
     " SELECT rowid, body, files, sender FROM search_folded WHERE rowid = new.rowid; END;"
     "CREATE TRIGGER search_docs_removed AFTER DELETE ON search_docs BEGIN"
     " INSERT INTO search_index (search_index, rowid, body, files, sender)"
     " SELECT 'delete', rowid, body, files, sender FROM search_folded WHERE rowid = old.rowid;"
     " DELETE FROM search_folded WHERE rowid = old.rowid; END;"},
    // How loudly each chat may alert, where it differs from all messages
    // (the service only knows muted or not).
    {7, "CREATE TABLE chat_alerts (chat_id INTEGER PRIMARY KEY, level INTEGER NOT NULL);"},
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
