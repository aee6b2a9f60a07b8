#include "Store/Outbox.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "Core/Log.h"
#include "Store/StoreSchema.h"

namespace korvel {

namespace {
// How long a statement waits for a lock held by another connection to the same file before it
// fails.
constexpr int kBusyTimeoutMs = 2000;
}

OutboxStore::OutboxStore(const std::string& path) {
    try {
        // Opened without the create flag, so a missing file throws here instead of leaving a new,
        // empty database behind.
        auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
        // The account's store made the file and its tables; an older file has no outbox.
        if (store::schemaVersion(*db) < store::kSchemaVersion) {
            debugLog("outbox: the store's schema is too old");
            return;
        }
        // This setting belongs to the connection, not the file, so it has to be made on each open.
        db->exec("PRAGMA synchronous = NORMAL");
        // Assigned last: an exception in any step above leaves db_ null, and the store counts as
        // not open.
        db_ = std::move(db);
    } catch (const std::exception& e) {
        debugLog(std::string("outbox: not opened: ") + e.what());
    }
}

// Defined here because the header only forward-declares SQLite::Database, and unique_ptr needs the
// complete type to delete it.
OutboxStore::~OutboxStore() = default;

void OutboxStore::failed(const char* what, const std::exception& e) {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
    lastFailure_ = sqlite && (sqlite->getErrorCode() & 0xff) == SQLITE_FULL ? StoreFailure::full : StoreFailure::other;
    debugLog(std::string("outbox: ") + what + ": " + e.what());
}

std::optional<std::int64_t> OutboxStore::add(const OutboxEntry& entry) {
    lastFailure_ = db_ ? StoreFailure::none : StoreFailure::other;
    if (!db_) return std::nullopt;
    try {
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement insert(
            *db_,
            "INSERT INTO outbox (chat_id, text, quote_id, quote, queued, after_id, after_ts, state,"
            " reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, entry.chatId);
        insert.bind(2, entry.text);
        if (entry.quoteId) insert.bind(3, *entry.quoteId);
        if (entry.quote) insert.bind(4, *entry.quote);
        insert.bind(5, entry.queued);
        insert.bind(6, entry.afterId);
        insert.bind(7, entry.afterTimestamp);
        insert.bind(8, static_cast<int>(entry.state));
        insert.bind(9, entry.reason);
        insert.exec();
        const std::int64_t id = db_->getLastInsertRowid();
        SQLite::Statement file(*db_, "INSERT INTO outbox_files (entry_id, idx, name, data) VALUES (?, ?, ?, ?)");
        for (std::size_t i = 0; i < entry.files.size(); ++i) {
            file.bind(1, id);
            file.bind(2, static_cast<std::int64_t>(i));
            file.bind(3, entry.files[i].name);
            file.bindNoCopy(4, entry.files[i].data.data(), static_cast<int>(entry.files[i].data.size()));
            file.exec();
            file.reset();
        }
        transaction.commit();
        return id;
    } catch (const std::exception& e) {
        failed("not queued", e);
        return std::nullopt;
    }
}

bool OutboxStore::put(const OutboxEntry& entry) {
    lastFailure_ = db_ ? StoreFailure::none : StoreFailure::other;
    if (!db_) return false;
    try {
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        store::putOutboxEntry(*db_, entry);
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        failed("entry not kept", e);
        return false;
    }
}

bool OutboxStore::setState(std::int64_t id, OutboxState state, const std::string& reason) {
    lastFailure_ = db_ ? StoreFailure::none : StoreFailure::other;
    if (!db_) return false;
    try {
        SQLite::Statement update(*db_, "UPDATE outbox SET state = ?, reason = ? WHERE id = ?");
        update.bind(1, static_cast<int>(state));
        update.bind(2, reason);
        update.bind(3, id);
        update.exec();
        return true;
    } catch (const std::exception& e) {
        failed("state not kept", e);
        return false;
    }
}

bool OutboxStore::removeSent(std::int64_t id, std::int64_t chatId, std::int64_t sentId, std::int64_t sentTimestamp) {
    lastFailure_ = db_ ? StoreFailure::none : StoreFailure::other;
    if (!db_) return false;
    try {
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        for (const char* sql : {"DELETE FROM outbox_files WHERE entry_id = ?", "DELETE FROM outbox WHERE id = ?"}) {
            SQLite::Statement remove(*db_, sql);
            remove.bind(1, id);
            remove.exec();
        }
        SQLite::Statement after(
            *db_, "UPDATE outbox SET after_id = ?, after_ts = ? WHERE chat_id = ? AND id > ? AND after_id < ?");
        after.bind(1, sentId);
        after.bind(2, sentTimestamp);
        after.bind(3, chatId);
        after.bind(4, id);
        after.bind(5, sentId);
        after.exec();
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        failed("sent entry not removed", e);
        return false;
    }
}

bool OutboxStore::remove(std::int64_t id) {
    // With zeros the follow-up update looks for chat 0 and an after_id below 0, so entries with
    // ordinary ids keep their position.
    return removeSent(id, 0, 0, 0);
}

std::vector<OutboxEntry> OutboxStore::all() const {
    std::vector<OutboxEntry> entries;
    if (!db_) return entries;
    try {
        SQLite::Statement query(*db_,
                                "SELECT id, chat_id, text, quote_id, quote, queued, after_id, after_ts, state, reason"
                                " FROM outbox ORDER BY id");
        while (query.executeStep()) {
            OutboxEntry e;
            e.id = query.getColumn(0).getInt64();
            e.chatId = query.getColumn(1).getInt64();
            e.text = query.getColumn(2).getString();
            if (!query.getColumn(3).isNull()) e.quoteId = query.getColumn(3).getInt64();
            if (!query.getColumn(4).isNull()) e.quote = query.getColumn(4).getString();
            e.queued = query.getColumn(5).getInt64();
            e.afterId = query.getColumn(6).getInt64();
            e.afterTimestamp = query.getColumn(7).getInt64();
            const int state = query.getColumn(8).getInt();
            // Any number other than 1 or 2 reads as waiting.
            e.state = state == 2 ? OutboxState::refused : state == 1 ? OutboxState::uncertain : OutboxState::waiting;
            e.reason = query.getColumn(9).getString();
            entries.push_back(std::move(e));
        }
        SQLite::Statement files(*db_, "SELECT name, data FROM outbox_files WHERE entry_id = ? ORDER BY idx");
        for (OutboxEntry& e : entries) {
            files.bind(1, e.id);
            while (files.executeStep()) {
                const SQLite::Column data = files.getColumn(1);
                e.files.push_back({files.getColumn(0).getString(),
                                   std::string(static_cast<const char*>(data.getBlob()), data.getBytes())});
            }
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this must come before the next entry's bind.
            files.reset();
        }
    } catch (const std::exception& e) {
        debugLog(std::string("outbox: not read: ") + e.what());
    }
    return entries;
}

void OutboxStore::limitPagesForTesting(int pages) {
    if (db_) db_->exec("PRAGMA max_page_count = " + std::to_string(pages));
}

void OutboxStore::setReadOnlyForTesting(bool readOnly) {
    if (db_) db_->exec(readOnly ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF");
}

namespace store {

void putOutboxEntry(SQLite::Database& db, const OutboxEntry& entry) {
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO outbox (id, chat_id, text, quote_id, quote, queued, after_id,"
                             " after_ts, state, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, entry.id);
    insert.bind(2, entry.chatId);
    insert.bind(3, entry.text);
    if (entry.quoteId) insert.bind(4, *entry.quoteId);
    if (entry.quote) insert.bind(5, *entry.quote);
    insert.bind(6, entry.queued);
    insert.bind(7, entry.afterId);
    insert.bind(8, entry.afterTimestamp);
    insert.bind(9, static_cast<int>(entry.state));
    insert.bind(10, entry.reason);
    insert.exec();
    SQLite::Statement clear(db, "DELETE FROM outbox_files WHERE entry_id = ?");
    clear.bind(1, entry.id);
    clear.exec();
    SQLite::Statement file(db, "INSERT INTO outbox_files (entry_id, idx, name, data) VALUES (?, ?, ?, ?)");
    for (std::size_t i = 0; i < entry.files.size(); ++i) {
        file.bind(1, entry.id);
        file.bind(2, static_cast<std::int64_t>(i));
        file.bind(3, entry.files[i].name);
        file.bindNoCopy(4, entry.files[i].data.data(), static_cast<int>(entry.files[i].data.size()));
        file.exec();
        file.reset();
    }
}

}  // namespace store

}  // namespace korvel
