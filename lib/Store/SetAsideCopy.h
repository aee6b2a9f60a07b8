#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Store/LocalStore.h"
#include "Store/Outbox.h"

namespace SQLite {
class Database;
}

// What a set-aside store file held that lives nowhere else. The service has
// everything else of it again; the queued messages, the drafts and the chats'
// alert levels it never had.
namespace korvel::store {

struct KeptRows {
    // In the order written, each with its own id. One whose files could not
    // all be read is refused (kFilesUnreadable), so it waits for the user;
    // the others are uncertain: what the old file said of an attempt may be
    // out of date, so the chat is searched for a copy before one is sent.
    std::vector<OutboxEntry> outbox;
    std::vector<StoredDraft> drafts;
    std::vector<std::pair<std::int64_t, int>> alertLevels;  // (chat, level)
};

// Reads them from the copy set aside at `path`, as far as it can be read: a
// damaged file gives the rows its readable pages hold, a newer one the
// columns this program knows. The copy is only read, through a read-only
// connection; without a log beside it, SQLite opens nothing else either.
KeptRows readSetAside(const std::string& path);

// Puts them into a fresh store's file, within the caller's transaction.
void putKeptRows(SQLite::Database& db, const KeptRows& rows);

}  // namespace korvel::store
