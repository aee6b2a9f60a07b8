#include "Store/LocalStore.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Store/Checkpointer.h"
#include "Store/SearchFunctions.h"
#include "Store/SetAsideCopy.h"
#include "Store/StoreFiles.h"
#include "Store/StoreSchema.h"

namespace korvel {

namespace {

// Another process (the background task) may hold the write lock briefly;
// waiting longer would stall the main loop.
constexpr int kBusyTimeoutMs = 100;
// At 250 microseconds a step, the 100 ms limit allows about 400 tries at most.
constexpr gulong kBusyStepUs = 250;

// Why a file was not opened: `setAside` names the reason when the file itself
// is at fault (then it is moved aside and a fresh one made); without it the
// surroundings are (locked, full, not ours to write) and the file is left alone.
struct Refusal {
    const char* setAside = nullptr;
    std::string why;
};

// Masks extended codes down to the primary one: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10,
// SQLITE_IOERR. A code not listed here counts against the file itself, which then gets moved
// aside.
bool isSurroundings(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_IOERR: return true;
        default: return false;
    }
}

// "ok", or what quick_check found on one line.
std::string quickCheck(SQLite::Database& db) {
    // The argument 1 ends the check at its first finding, which is enough to reject the file.
    std::string check = db.execAndGet("PRAGMA quick_check(1)").getString();
    std::replace(check.begin(), check.end(), '\n', ' ');
    return check;
}

// The main loop's connection waits for another's lock (the history
// worker's few inserts, a checkpoint) in short steps: SQLite's own waits grow
// to 1, 2, 5, 10 ms and more, so a lock held 4 ms would cost 8.
int waitBriefly(void*, int count) {
    // SQLite passes count 0 on the first call for a lock, which restarts the clock; later calls
    // measure from there. Returning 0 gives up, and the statement fails with SQLITE_BUSY;
    // returning 1 tries the lock again.
    thread_local std::int64_t since = 0;
    const std::int64_t now = g_get_monotonic_time();
    if (count == 0) since = now;
    if (now - since >= kBusyTimeoutMs * 1000) return 0;
    g_usleep(kBusyStepUs);
    return 1;
}

// Returns null with the refusal filled in, or a connection ready for use. The order matters: page
// check and version check come before the journal mode and the migration, so a damaged or newer
// file is turned down before those steps change it.
std::unique_ptr<SQLite::Database> openChecked(const std::string& path, Refusal& refusal, bool checkPages = true) {
    if (!store::prepareFile(path)) {
        refusal.why = "the file cannot be opened for writing";
        return nullptr;
    }
    try {
        auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
        // A connection has one busy handler, so this takes the place of the timeout given to the
        // constructor above.
        sqlite3_busy_handler(db->getHandle(), &waitBriefly, nullptr);
        store::addSearchFunctions(db->getHandle());
        if (checkPages) {
            std::string check = quickCheck(*db);
            if (check != "ok") {
                refusal = {"damaged", "quick_check: " + check};
                return nullptr;
            }
        }
        int version = store::schemaVersion(*db);
        if (version > store::kSchemaVersion) {
            // A file from a later program version is kept under another name rather than migrated,
            // since this code cannot know its schema.
            refusal = {"newer", "schema " + std::to_string(version) + " is newer than this program's"};
            return nullptr;
        }
        // The journal mode is stored in the file, while the synchronous setting belongs to this
        // connection and has to be set at every open. NORMAL in WAL mode lets a commit append
        // without a sync; a power cut may lose the latest commits but does not corrupt the file.
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
        store::migrateSchema(*db);
        return db;
    } catch (const SQLite::Exception& e) {
        // The null reason is what makes the constructor leave the file in place, for example when
        // the disk is full during the migration.
        refusal = {isSurroundings(e.getErrorCode()) ? nullptr : "damaged", e.what()};
    } catch (const std::exception& e) {
        refusal = {"damaged", e.what()};
    }
    return nullptr;
}

// The enumerator's number is written to the file, so renumbering StoreKind would make stored rows
// turn up under another kind.
std::int64_t kindCode(StoreKind kind) {
    return static_cast<std::int64_t>(kind);
}

// Rows the store already holds as they are cost a read, not a write: most of a
// full answer is usually unchanged.
void insertRows(SQLite::Database& db, StoreKind kind, const std::vector<StoredRow>& rows) {
    SQLite::Statement insert(db,
                             "INSERT INTO entities (kind, id, sort_key, json) VALUES (?, ?, ?, ?)"
                             " ON CONFLICT (kind, id) DO UPDATE SET sort_key = excluded.sort_key, json = excluded.json"
                             " WHERE sort_key != excluded.sort_key OR json != excluded.json");
    for (const StoredRow& row : rows) {
        insert.bind(1, kindCode(kind));
        insert.bind(2, row.id);
        insert.bind(3, row.sortKey);
        // Binds a pointer to the row's own text, so the row has to stay alive and unchanged until
        // exec has run.
        insert.bindNoCopy(4, row.json);
        insert.exec();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next row depends on this.
        insert.reset();
    }
}

// An id that is not stored is no error, and an empty list does nothing. Runs inside the caller's
// transaction.
void deleteIds(SQLite::Database& db, StoreKind kind, const std::vector<std::int64_t>& ids) {
    SQLite::Statement remove(db, "DELETE FROM entities WHERE kind = ? AND id = ?");
    for (std::int64_t id : ids) {
        remove.bind(1, kindCode(kind));
        remove.bind(2, id);
        remove.exec();
        remove.reset();
    }
}

std::vector<std::string> jsonColumn(SQLite::Statement& query) {
    std::vector<std::string> texts;
    while (query.executeStep()) texts.push_back(query.getColumn(0).getString());
    return texts;
}

// Expects the query to stand on a row with the columns chat_id, text, quote, updated in that
// order. A NULL quote becomes none, which differs from an empty one.
StoredDraft draftFrom(SQLite::Statement& query) {
    StoredDraft draft{query.getColumn(0).getInt64(), query.getColumn(1).getString(), std::nullopt,
                      query.getColumn(3).getInt64()};
    if (!query.getColumn(2).isNull()) draft.quotedMessage = query.getColumn(2).getString();
    return draft;
}

}  // namespace

// Leaves db_ null when the directory or the file cannot be used; callers need no special case, as
// the methods check it. Unless the check is asked for at open, the pages go unread here, and
// damage is found later by checkIntegrity or its background form.
LocalStore::LocalStore(std::string_view host, std::string_view userName, StoreLimits limits, std::string directory,
                       Check check)
    : path_(directory + G_DIR_SEPARATOR_S + store::accountFileName(host, userName)), limits_(limits) {
    if (!store::prepareDirectory(directory)) return;
    // A file named before user names were folded is this account's.
    if (auto earlier = store::unfoldedAccountFileName(host, userName); !earlier.empty())
        store::adoptFiles(directory + G_DIR_SEPARATOR_S + earlier, path_);
    Refusal refusal;
    db_ = openChecked(path_, refusal, check == Check::atOpen);
    if (db_) {
        checkpointer_ = std::make_unique<Checkpointer>(db_->getHandle(), path_);
        return;
    }
    if (!refusal.setAside) {
        debugLog("local store: working without it: " + refusal.why);
        return;
    }
    setAsideAndStartFresh(refusal.setAside, refusal.why);
}

void LocalStore::setAsideAndStartFresh(const char* reason, const std::string& why) {
    newestQuery_.reset();
    checkpointer_.reset();
    db_.reset();
    std::string aside = store::moveAside(path_, reason);
    if (aside.empty()) return;
    debugLog("local store: moved aside to " + aside + " (" + why + "), starting a fresh one");
    const store::KeptRows kept = store::readSetAside(aside);
    Refusal refusal;
    db_ = openChecked(path_, refusal);
    if (!db_) {
        debugLog("local store: working without it: " + refusal.why);
        return;
    }
    checkpointer_ = std::make_unique<Checkpointer>(db_->getHandle(), path_);
    setAside_ = aside;
    // Should this fail (a full disk), they are still in the copy.
    if (write("keeping the set-aside rows", [&](SQLite::Database& db) { store::putKeptRows(db, kept); }))
        debugLog("local store: kept " + std::to_string(kept.outbox.size()) + " queued messages and " +
                 std::to_string(kept.drafts.size()) + " drafts of the set-aside file");
}

// True means no damage was established, which includes having no file and being unable to check
// it, for example while locked. False means the old file was given up, so its content is gone from
// this store, even if no fresh file could be opened.
bool LocalStore::checkIntegrity() {
    if (!db_) return true;
    std::string why;
    try {
        std::string check = quickCheck(*db_);
        if (check == "ok") return true;
        why = "quick_check: " + check;
    } catch (const SQLite::Exception& e) {
        if (isSurroundings(e.getErrorCode())) {
            debugLog(std::string("local store: not checked: ") + e.what());
            return true;
        }
        why = e.what();
    }
    setAsideAndStartFresh("damaged", why);
    return false;
}

// Without a file, `done` is called at once, before this returns; otherwise it is called later,
// from the main loop.
void LocalStore::checkIntegrityInBackground(std::function<void(bool)> done) {
    if (!db_) {
        if (done) done(true);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    quickCheckInThread(path_, [this, alive, done = std::move(done)](std::optional<std::string> damage) {
        // The store may have been destroyed while the worker read the file. This test has to come
        // before any use of `this`, and `done` is not called in that case.
        if (alive.expired()) return;
        // The file is replaced before `done` hears of it, so a caller told false can already
        // refill the store.
        if (damage) setAsideAndStartFresh("damaged", *damage);
        if (done) done(!damage);
    });
}

LocalStore::~LocalStore() = default;

// Follows the user data directory: without XDG_DATA_HOME set, that is ~/.local/share/korvel.
std::string LocalStore::defaultDirectory() {
    gchar* dir = g_build_filename(g_get_user_data_dir(), "korvel", nullptr);
    std::string path = dir;
    g_free(dir);
    return path;
}

std::string LocalStore::accountFileName(std::string_view host, std::string_view userName) {
    return store::accountFileName(host, userName);
}

// Builds the path as the constructor does, so the host, user name and directory must be the ones
// the store was opened with.
bool LocalStore::removeAccountFile(std::string_view host, std::string_view userName, const std::string& directory) {
    return store::removeFiles(directory + G_DIR_SEPARATOR_S + store::accountFileName(host, userName));
}

// Runs the body in one transaction. If the body or the commit throws, the transaction object rolls
// back as it is destroyed, and the caller gets false. Bodies must not call another writing method,
// as SQLite does not nest BEGIN.
template <class Body>
bool LocalStore::write(const char* what, Body&& body) {
    if (!db_) return false;
    try {
        // Immediate: take the write lock (waiting for another process) before
        // reading, so the transaction never fails half-way on a stale snapshot.
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        body(*db_);
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        debugLog(std::string("local store: ") + what + " failed: " + e.what());
        return false;
    }
}

// A missing file, a failed query and an honest empty result all give the same T{}, so callers
// cannot tell them apart except by the log.
template <class T, class Body>
T LocalStore::read(const char* what, Body&& body) const {
    if (!db_) return T{};
    try {
        return body(*db_);
    } catch (const std::exception& e) {
        debugLog(std::string("local store: ") + what + " failed: " + e.what());
        return T{};
    }
}

// Makes the stored list of this kind equal to `rows`, touching only the differences: with 1, 2, 3
// held and 2, 3, 4 given, 1 is deleted, 4 is inserted, and 2 and 3 are written only if they
// changed. Empty `rows` clears the kind.
bool LocalStore::replaceList(StoreKind kind, const std::vector<StoredRow>& rows) {
    return write("replaceList", [&](SQLite::Database& db) {
        std::unordered_set<std::int64_t> kept;
        for (const StoredRow& row : rows) kept.insert(row.id);
        // Ids are gathered first and deleted after the loop, so rows do not vanish under the
        // running SELECT.
        std::vector<std::int64_t> gone;
        SQLite::Statement held(db, "SELECT id FROM entities WHERE kind = ?");
        held.bind(1, kindCode(kind));
        while (held.executeStep())
            if (!kept.count(held.getColumn(0).getInt64())) gone.push_back(held.getColumn(0).getInt64());
        deleteIds(db, kind, gone);
        insertRows(db, kind, rows);
    });
}

bool LocalStore::upsertRows(StoreKind kind, const std::vector<StoredRow>& rows) {
    return write("upsertRows", [&](SQLite::Database& db) { insertRows(db, kind, rows); });
}

bool LocalStore::deleteRows(StoreKind kind, const std::vector<std::int64_t>& ids) {
    return write("deleteRows", [&](SQLite::Database& db) { deleteIds(db, kind, ids); });
}

bool LocalStore::applyChanges(const std::vector<ListChanges>& changes,
                              const std::map<std::string, std::optional<std::string>>& marks) {
    return write("applyChanges", [&](SQLite::Database& db) {
        for (const auto& [name, value] : marks) {
            SQLite::Statement change(db, value ? "INSERT OR REPLACE INTO marks (name, value) VALUES (?, ?)"
                                               : "DELETE FROM marks WHERE name = ?");
            change.bind(1, name);
            if (value) change.bind(2, *value);
            change.exec();
        }
        for (const ListChanges& change : changes) {
            deleteIds(db, change.kind, change.removed);
            std::unordered_set<std::int64_t> kept;
            for (const StoredRow& row : change.put) kept.insert(row.id);
            std::vector<std::int64_t> gone;
            SQLite::Statement held(db, "SELECT id FROM entities WHERE kind = ? AND sort_key > ? AND sort_key < ?");
            for (const auto& [after, before] : change.covered) {
                held.bind(1, kindCode(change.kind));
                held.bind(2, after);
                held.bind(3, before);
                while (held.executeStep())
                    if (!kept.count(held.getColumn(0).getInt64())) gone.push_back(held.getColumn(0).getInt64());
                held.reset();
            }
            deleteIds(db, change.kind, gone);
            insertRows(db, change.kind, change.put);
        }
    });
}

std::vector<std::string> LocalStore::rows(StoreKind kind, std::int64_t offset, std::int64_t limit) const {
    return read<std::vector<std::string>>("rows", [&](SQLite::Database& db) {
        // The id breaks ties between equal sort keys, so successive pages neither repeat nor skip
        // a row while the table is unchanged. A negative limit means no limit to SQLite.
        SQLite::Statement query(db, "SELECT json FROM entities WHERE kind = ? ORDER BY sort_key, id LIMIT ? OFFSET ?");
        query.bind(1, kindCode(kind));
        // LIMIT stands before OFFSET in the SQL, so the binding order is the reverse of the
        // parameter order.
        query.bind(2, limit);
        query.bind(3, offset);
        return jsonColumn(query);
    });
}

std::int64_t LocalStore::count(StoreKind kind) const {
    return read<std::int64_t>("count", [&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT count(*) FROM entities WHERE kind = ?");
        query.bind(1, kindCode(kind));
        // count(*) without GROUP BY yields exactly one row, so the result of the step needs no
        // test.
        query.executeStep();
        return query.getColumn(0).getInt64();
    });
}

std::optional<std::string> LocalStore::row(StoreKind kind, std::int64_t id) const {
    return read<std::optional<std::string>>("row", [&](SQLite::Database& db) -> std::optional<std::string> {
        SQLite::Statement query(db, "SELECT json FROM entities WHERE kind = ? AND id = ?");
        query.bind(1, kindCode(kind));
        query.bind(2, id);
        if (!query.executeStep()) return std::nullopt;
        return query.getColumn(0).getString();
    });
}

std::vector<std::pair<std::int64_t, std::int64_t>> LocalStore::keys(StoreKind kind) const {
    using Keys = std::vector<std::pair<std::int64_t, std::int64_t>>;
    return read<Keys>("keys", [&](SQLite::Database& db) {
        Keys keys;
        SQLite::Statement query(db, "SELECT id, sort_key FROM entities WHERE kind = ? ORDER BY sort_key, id");
        query.bind(1, kindCode(kind));
        while (query.executeStep()) keys.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getInt64());
        return keys;
    });
}

// Stores the rows, trims the chat to its newest messages, marks it as the one opened last and
// evicts chats opened longest ago, all in one transaction. Empty `rows` still counts as opening
// the chat. A limit of 0 switches off its trimming or eviction.
bool LocalStore::putMessages(std::int64_t chatId, const std::vector<StoredRow>& rows) {
    return write("putMessages", [&](SQLite::Database& db) {
        MessageRows messages(db, chatId);
        for (const StoredRow& row : rows) messages.put(row);
        if (limits_.messagesPerChat > 0) {
            // Keeps the newest rows by sort key, the higher id winning a tie. With a limit of 2
            // and sort keys 1, 2, 3, the row at 1 is deleted. ?1 appears twice but is bound once.
            SQLite::Statement trim(db,
                                   "DELETE FROM messages WHERE chat_id = ?1 AND id NOT IN (SELECT id FROM messages"
                                   " WHERE chat_id = ?1 ORDER BY sort_key DESC, id DESC LIMIT ?2)");
            trim.bind(1, chatId);
            trim.bind(2, limits_.messagesPerChat);
            trim.exec();
        }
        // Gives the chat a number above all others, so the order of opening needs no clock: with 3
        // and 7 present it gets 8, even if it held the 7 itself.
        SQLite::Statement opened(db,
                                 "INSERT OR REPLACE INTO opened_chats (chat_id, seq)"
                                 " VALUES (?, (SELECT coalesce(max(seq), 0) + 1 FROM opened_chats))");
        opened.bind(1, chatId);
        opened.exec();
        // The chats beyond the most recently opened ones lose their messages.
        if (limits_.openedChats > 0)
            for (const char* sql : {"DELETE FROM messages WHERE chat_id IN (SELECT chat_id FROM opened_chats"
                                    " ORDER BY seq DESC LIMIT -1 OFFSET ?)",
                                    "DELETE FROM opened_chats WHERE chat_id IN (SELECT chat_id FROM opened_chats"
                                    " ORDER BY seq DESC LIMIT -1 OFFSET ?)"}) {
                // OFFSET skips the chats to keep and LIMIT -1 takes all the rest: with a limit of
                // 2 and seq 5, 6, 7, the chat at 5 goes. Messages are deleted first because both
                // statements pick their chats from opened_chats. A chat without a row there keeps
                // its messages.
                SQLite::Statement evict(db, sql);
                evict.bind(1, limits_.openedChats);
                evict.exec();
            }
    });
}

bool LocalStore::deleteMessages(std::int64_t chatId, const std::vector<std::int64_t>& ids) {
    return write("deleteMessages", [&](SQLite::Database& db) {
        // Matching on the chat as well leaves a message with the same id in another chat alone.
        SQLite::Statement remove(db, "DELETE FROM messages WHERE chat_id = ? AND id = ?");
        for (std::int64_t id : ids) {
            remove.bind(1, chatId);
            remove.bind(2, id);
            remove.exec();
            remove.reset();
        }
    });
}

bool LocalStore::keepMessages(std::int64_t chatId, const std::vector<StoredRow>& rows,
                              const std::vector<std::int64_t>& deleted) {
    return write("keepMessages", [&](SQLite::Database& db) {
        MessageRows messages(db, chatId);
        for (const StoredRow& row : rows) messages.put(row);
        SQLite::Statement remove(db, "DELETE FROM messages WHERE chat_id = ? AND id = ?");
        for (std::int64_t id : deleted) {
            remove.bind(1, chatId);
            remove.bind(2, id);
            remove.exec();
            remove.reset();
        }
    });
}

std::optional<LocalStore::KeptMessage> LocalStore::newestMessage(std::int64_t chatId) const {
    return read<std::optional<KeptMessage>>("newestMessage", [&](SQLite::Database& db) -> std::optional<KeptMessage> {
        // Down the chat's time order to its first row that is no reaction.
        if (!newestQuery_)
            newestQuery_ = std::make_unique<SQLite::Statement>(
                db,
                "SELECT sort_key, id FROM messages WHERE chat_id = ? AND NOT (json_valid(json) AND"
                " json_type(json, '$.replyToID') IS 'integer' AND json_extract(json, '$.replyToID') > 0)"
                " ORDER BY sort_key DESC, id DESC LIMIT 1");
        SQLite::Statement& query = *newestQuery_;
        query.reset();
        query.bind(1, chatId);
        std::optional<KeptMessage> newest;
        if (query.executeStep())
            newest = KeptMessage{chatId, query.getColumn(0).getInt64(), query.getColumn(1).getInt64()};
        query.reset();
        return newest;
    });
}

std::vector<LocalStore::KeptMessage> LocalStore::searchedChats() const {
    return read<std::vector<KeptMessage>>("searchedChats", [&](SQLite::Database& db) {
        std::vector<KeptMessage> chats;
        // From chat to chat along the documents' index on the chat, one seek
        // each, rather than through every document.
        SQLite::Statement query(db,
                                "WITH RECURSIVE c(id) AS (SELECT min(chat_id) FROM search_docs UNION ALL"
                                " SELECT (SELECT min(chat_id) FROM search_docs WHERE chat_id > c.id) FROM c"
                                " WHERE c.id IS NOT NULL)"
                                " SELECT c.id, d.sent, d.message_id FROM c, search_docs d WHERE c.id IS NOT NULL"
                                " AND d.rowid = (SELECT max(rowid) FROM search_docs WHERE chat_id = c.id)");
        while (query.executeStep())
            chats.push_back(
                {query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64()});
        return chats;
    });
}

std::vector<std::string> LocalStore::messages(std::int64_t chatId, std::int64_t limit) const {
    return read<std::vector<std::string>>("messages", [&](SQLite::Database& db) {
        // The inner query picks the newest rows and the outer one puts them back in ascending
        // order: from sort keys 1 to 5 with a limit of 2, the result is 4, then 5.
        SQLite::Statement query(db,
                                "SELECT json FROM (SELECT json, sort_key, id FROM messages WHERE chat_id = ?"
                                " ORDER BY sort_key DESC, id DESC LIMIT ?) ORDER BY sort_key, id");
        query.bind(1, chatId);
        query.bind(2, limit);
        return jsonColumn(query);
    });
}

bool LocalStore::setMark(const std::string& name, const std::optional<std::string>& value) {
    return write("setMark", [&](SQLite::Database& db) {
        // No value deletes the mark, and that statement has a single parameter, which is why the
        // value is bound only when present.
        SQLite::Statement change(db, value ? "INSERT OR REPLACE INTO marks (name, value) VALUES (?, ?)"
                                           : "DELETE FROM marks WHERE name = ?");
        change.bind(1, name);
        if (value) change.bind(2, *value);
        change.exec();
    });
}

std::map<std::string, std::string> LocalStore::marks() const {
    return read<std::map<std::string, std::string>>("marks", [&](SQLite::Database& db) {
        std::map<std::string, std::string> marks;
        SQLite::Statement query(db, "SELECT name, value FROM marks");
        while (query.executeStep()) marks[query.getColumn(0).getString()] = query.getColumn(1).getString();
        return marks;
    });
}

bool LocalStore::setDraft(std::int64_t chatId, const std::string& text,
                          const std::optional<std::string>& quotedMessage) {
    // Only a draft with neither text nor quote is removed; an empty text with a quote is still
    // stored. This stands outside the write, as clearDraft opens its own transaction.
    if (text.empty() && !quotedMessage) return clearDraft(chatId);
    return write("setDraft", [&](SQLite::Database& db) {
        SQLite::Statement change(db,
                                 "INSERT OR REPLACE INTO drafts (chat_id, text, quote, updated)"
                                 " VALUES (?, ?, ?, ?)");
        change.bind(1, chatId);
        change.bind(2, text);
        // A parameter left unbound is NULL, which draftFrom reads back as no quote.
        if (quotedMessage) change.bind(3, *quotedMessage);
        change.bind(4, Clock::nowSeconds());
        change.exec();
    });
}

// Clearing a chat that has no draft succeeds as well.
bool LocalStore::clearDraft(std::int64_t chatId) {
    return write("clearDraft", [&](SQLite::Database& db) {
        SQLite::Statement remove(db, "DELETE FROM drafts WHERE chat_id = ?");
        remove.bind(1, chatId);
        remove.exec();
    });
}

std::optional<StoredDraft> LocalStore::draft(std::int64_t chatId) const {
    return read<std::optional<StoredDraft>>("draft", [&](SQLite::Database& db) -> std::optional<StoredDraft> {
        SQLite::Statement query(db, "SELECT chat_id, text, quote, updated FROM drafts WHERE chat_id = ?");
        query.bind(1, chatId);
        if (!query.executeStep()) return std::nullopt;
        return draftFrom(query);
    });
}

std::vector<StoredDraft> LocalStore::drafts() const {
    return read<std::vector<StoredDraft>>("drafts", [&](SQLite::Database& db) {
        std::vector<StoredDraft> drafts;
        SQLite::Statement query(db, "SELECT chat_id, text, quote, updated FROM drafts ORDER BY chat_id");
        while (query.executeStep()) drafts.push_back(draftFrom(query));
        return drafts;
    });
}

bool LocalStore::setAlertLevel(std::int64_t chatId, std::optional<int> level) {
    return write("setAlertLevel", [&](SQLite::Database& db) {
        SQLite::Statement change(db, level ? "INSERT OR REPLACE INTO chat_alerts (chat_id, level) VALUES (?, ?)"
                                           : "DELETE FROM chat_alerts WHERE chat_id = ?");
        change.bind(1, chatId);
        if (level) change.bind(2, *level);
        change.exec();
    });
}

std::map<std::int64_t, int> LocalStore::alertLevels() const {
    return read<std::map<std::int64_t, int>>("alertLevels", [&](SQLite::Database& db) {
        std::map<std::int64_t, int> levels;
        SQLite::Statement query(db, "SELECT chat_id, level FROM chat_alerts");
        while (query.executeStep()) levels[query.getColumn(0).getInt64()] = query.getColumn(1).getInt();
        return levels;
    });
}

// Drafts and marks are left in place.
bool LocalStore::clearCache() {
    return write("clearCache", [&](SQLite::Database& db) {
        db.exec("DELETE FROM entities; DELETE FROM messages; DELETE FROM opened_chats;");
    });
}

// Later writes that need more pages fail with SQLITE_FULL, which the write methods report as
// false. The limit belongs to this connection and is not stored in the file.
void LocalStore::limitPagesForTesting(int pages) {
    if (db_) db_->exec("PRAGMA max_page_count = " + std::to_string(pages));
}

// Prepares the insert once for many rows. It opens no transaction, so the caller has to provide
// one, and it must be destroyed before the connection closes.
MessageRows::MessageRows(SQLite::Database& db, std::int64_t chatId)
    : insert_(std::make_unique<SQLite::Statement>(
          db, "INSERT OR REPLACE INTO messages (chat_id, id, sort_key, json) VALUES (?, ?, ?, ?)")),
      chatId_(chatId) {}

MessageRows::~MessageRows() = default;

// A row with the same chat and id is replaced whole. The text is bound without a copy, so `row`
// has to live until this returns.
void MessageRows::put(const StoredRow& row) {
    insert_->bind(1, chatId_);
    insert_->bind(2, row.id);
    insert_->bind(3, row.sortKey);
    insert_->bindNoCopy(4, row.json);
    insert_->exec();
    insert_->reset();
}

}  // namespace korvel
