#include "Store/SetAsideCopy.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "Core/Log.h"

namespace korvel::store {

namespace {

// A file: URI for SQLite; the path's bytes outside the plain ones escaped.
std::string fileUri(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '-' || c == '_' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri + "?" + query;
}

bool hasLog(const std::string& path) {
    struct stat st;
    return stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

std::unique_ptr<SQLite::Database> openReadOnly(const std::string& path) {
    // Without a log all of it is in the file: immutable, SQLite takes no lock
    // and opens no -shm. A log holds committed rows too; reading it needs its
    // shared-memory index, which SQLite may rebuild, but the file and the log
    // are not written.
    const char* query = hasLog(path) ? "mode=ro" : "mode=ro&immutable=1";
    auto db = std::make_unique<SQLite::Database>(fileUri(path, query), SQLite::OPEN_READONLY | SQLite::OPEN_URI, 1000);
    // A damaged cell is an error rather than rows read from beyond it.
    db->exec("PRAGMA cell_size_check = ON");
    return db;
}

struct Seek {
    enum Kind { row, end, failed } kind;
    std::int64_t key = 0;
};

// The first row from `from` on, handed to `take`.
template <class Take>
Seek seekFrom(SQLite::Statement& query, std::int64_t from, Take& take) {
    query.tryReset();
    try {
        query.bind(1, from);
        const int rc = query.tryExecuteStep();
        if (rc == SQLITE_DONE) return {Seek::end};
        if (rc != SQLITE_ROW) return {Seek::failed};
        const std::int64_t key = query.getColumn(0).getInt64();
        if (key < from) return {Seek::failed};  // out of order: the page is wrong
        take(query);
        return {Seek::row, key};
    } catch (const std::exception&) {
        return {Seek::failed};
    }
}

// Every row of a table with an integer key, in key order, one seek per row,
// so that damage costs only the rows on the pages it hit: past a seek that
// fails, a key that reads again is found in growing steps, then narrowed
// down to the first one. `sql` selects the key first, from ?1 on, in key
// order, one row. Throws when the statement cannot be made (no such table or
// column, a file that is no database).
template <class Take>
void readAround(SQLite::Database& db, const char* sql, Take take) {
    SQLite::Statement query(db, sql);
    auto look = [](SQLite::Statement&) {};
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        const Seek seek = seekFrom(query, from, take);
        if (seek.kind == Seek::end) return;
        if (seek.kind == Seek::row) {
            if (__builtin_add_overflow(seek.key, 1, &from)) return;
            continue;
        }
        std::int64_t bad = from;
        std::optional<std::int64_t> good;
        for (std::uint64_t step = 1; !good; step *= 2) {
            std::int64_t bound;
            if (step > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
                __builtin_add_overflow(from, std::int64_t(step), &bound))
                return;  // nothing beyond reads
            if (seekFrom(query, bound, look).kind == Seek::failed)
                bad = bound;
            else
                good = bound;
        }
        for (;;) {
            const std::uint64_t gap = std::uint64_t(*good) - std::uint64_t(bad);
            if (gap <= 1) break;
            const auto middle = std::int64_t(std::uint64_t(bad) + gap / 2);
            if (seekFrom(query, middle, look).kind == Seek::failed)
                bad = middle;
            else
                good = middle;
        }
        from = *good;
    }
}

// An entry's files in order; none when one of them cannot be read.
std::optional<std::vector<OutboxFile>> filesOf(SQLite::Statement& query, std::int64_t entryId) {
    query.tryReset();
    try {
        query.bind(1, entryId);
        std::vector<OutboxFile> files;
        int rc;
        while ((rc = query.tryExecuteStep()) == SQLITE_ROW) {
            if (query.getColumn(0).getInt64() != static_cast<std::int64_t>(files.size())) return std::nullopt;
            const SQLite::Column data = query.getColumn(2);
            const char* bytes = static_cast<const char*>(data.getBlob());
            files.push_back({query.getColumn(1).getString(), bytes ? std::string(bytes, data.getBytes()) : ""});
        }
        if (rc != SQLITE_DONE) return std::nullopt;
        return files;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::unique_ptr<SQLite::Statement> statementOrNone(SQLite::Database& db, const char* sql) {
    try {
        return std::make_unique<SQLite::Statement>(db, sql);
    } catch (const std::exception& e) {
        debugLog(std::string("local store: set-aside files not read: ") + e.what());
        return nullptr;
    }
}

void readFiles(SQLite::Database& db, std::vector<OutboxEntry>& entries) {
    if (entries.empty()) return;
    // Through the key's index, then past it: a damaged index leaves the rows.
    std::unique_ptr<SQLite::Statement> queries[] = {
        statementOrNone(db, "SELECT idx, name, data FROM outbox_files WHERE entry_id = ? ORDER BY idx"),
        statementOrNone(db, "SELECT idx, name, data FROM outbox_files NOT INDEXED WHERE entry_id = ? ORDER BY idx"),
    };
    for (OutboxEntry& entry : entries) {
        std::optional<std::vector<OutboxFile>> files;
        for (auto& query : queries)
            if (query && !files) files = filesOf(*query, entry.id);
        if (files) {
            entry.files = std::move(*files);
        } else {
            entry.state = OutboxState::refused;
            entry.reason = kFilesUnreadable;
        }
    }
}

std::vector<OutboxEntry> readOutbox(SQLite::Database& db) {
    std::vector<OutboxEntry> entries;
    try {
        readAround(db,
                   "SELECT id, chat_id, text, quote_id, quote, queued, after_id, after_ts, state, reason FROM outbox"
                   " WHERE id >= ?1 ORDER BY id LIMIT 1",
                   [&](SQLite::Statement& query) {
                       OutboxEntry entry;
                       entry.id = query.getColumn(0).getInt64();
                       entry.chatId = query.getColumn(1).getInt64();
                       if (entry.chatId <= 0) return;
                       entry.text = query.getColumn(2).getString();
                       if (!query.getColumn(3).isNull()) entry.quoteId = query.getColumn(3).getInt64();
                       if (!query.getColumn(4).isNull()) entry.quote = query.getColumn(4).getString();
                       entry.queued = query.getColumn(5).getInt64();
                       entry.afterId = query.getColumn(6).getInt64();
                       entry.afterTimestamp = query.getColumn(7).getInt64();
                       if (query.getColumn(8).getInt() == static_cast<int>(OutboxState::refused)) {
                           entry.state = OutboxState::refused;
                           entry.reason = query.getColumn(9).getString();
                       } else {
                           entry.state = OutboxState::uncertain;
                       }
                       entries.push_back(std::move(entry));
                   });
    } catch (const std::exception& e) {
        debugLog(std::string("local store: set-aside queue not read: ") + e.what());
    }
    readFiles(db, entries);
    return entries;
}

std::vector<StoredDraft> readDrafts(SQLite::Database& db) {
    std::vector<StoredDraft> drafts;
    try {
        readAround(db, "SELECT chat_id, text, quote, updated FROM drafts WHERE chat_id >= ?1 ORDER BY chat_id LIMIT 1",
                   [&](SQLite::Statement& query) {
                       StoredDraft draft{query.getColumn(0).getInt64(), query.getColumn(1).getString(), std::nullopt,
                                         query.getColumn(3).getInt64()};
                       if (!query.getColumn(2).isNull()) draft.quotedMessage = query.getColumn(2).getString();
                       if (!draft.text.empty() || draft.quotedMessage) drafts.push_back(std::move(draft));
                   });
    } catch (const std::exception& e) {
        debugLog(std::string("local store: set-aside drafts not read: ") + e.what());
    }
    return drafts;
}

// A copy from before the levels were kept has no such table: nothing to read.
std::vector<std::pair<std::int64_t, int>> readAlertLevels(SQLite::Database& db) {
    std::vector<std::pair<std::int64_t, int>> levels;
    try {
        readAround(db, "SELECT chat_id, level FROM chat_alerts WHERE chat_id >= ?1 ORDER BY chat_id LIMIT 1",
                   [&](SQLite::Statement& query) {
                       const std::int64_t chat = query.getColumn(0).getInt64();
                       if (chat > 0) levels.emplace_back(chat, query.getColumn(1).getInt());
                   });
    } catch (const std::exception& e) {
        debugLog(std::string("local store: set-aside alert levels not read: ") + e.what());
    }
    return levels;
}

}  // namespace

KeptRows readSetAside(const std::string& path) {
    KeptRows rows;
    std::unique_ptr<SQLite::Database> db;
    try {
        db = openReadOnly(path);
    } catch (const std::exception& e) {
        debugLog(std::string("local store: set-aside file not opened: ") + e.what());
        return rows;
    }
    rows.outbox = readOutbox(*db);
    rows.drafts = readDrafts(*db);
    rows.alertLevels = readAlertLevels(*db);
    return rows;
}

void putKeptRows(SQLite::Database& db, const KeptRows& rows) {
    SQLite::Statement draft(db, "INSERT OR REPLACE INTO drafts (chat_id, text, quote, updated) VALUES (?, ?, ?, ?)");
    for (const StoredDraft& d : rows.drafts) {
        draft.bind(1, d.chatId);
        draft.bind(2, d.text);
        if (d.quotedMessage)
            draft.bind(3, *d.quotedMessage);
        else
            draft.bind(3);
        draft.bind(4, d.updated);
        draft.exec();
        draft.reset();
    }
    SQLite::Statement level(db, "INSERT OR REPLACE INTO chat_alerts (chat_id, level) VALUES (?, ?)");
    for (const auto& [chat, value] : rows.alertLevels) {
        level.bind(1, chat);
        level.bind(2, value);
        level.exec();
        level.reset();
    }
    for (const OutboxEntry& entry : rows.outbox) putOutboxEntry(db, entry);
}

}  // namespace korvel::store
