#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Store/LocalStore.h"

namespace korvel::store {

// How far back the history filler has read a chat: the oldest message it
// fetched, and whether the service had nothing older.
struct HistoryPosition {
    std::optional<std::int64_t> oldest;  // sent time
    std::optional<std::int64_t> oldestId;
    bool complete = false;
};

// Every chat's position, from the account's file at `path`.
std::map<std::int64_t, HistoryPosition> readHistoryPositions(const std::string& path);

// One older page of a chat and the position it reached; or, without
// `movesPosition`, the chat's newer messages and deletions, which leave where
// the filler stands alone.
struct HistoryPage {
    std::int64_t chatId = 0;
    std::vector<StoredRow> rows;
    std::vector<std::int64_t> deleted;
    HistoryPosition position;
    bool movesPosition = true;
};

// Writes the page (the index follows by the file's triggers) and then keeps
// the file within `budgetBytes`, on a worker thread with its own connection,
// so the main loop never waits for it. GIO style: finish in the callback.
// A page of chat 0 writes nothing: the budget alone is kept.
void writeHistoryPage(const std::string& path, HistoryPage page, std::int64_t budgetBytes, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer data);
// False with the reason when the page was not written.
bool writeHistoryPageFinish(GAsyncResult* result, std::string& error);

// Drops what the file keeps of chats the user no longer has: their messages
// (and so their search documents) and where the filler stands in them; their
// drafts stay. On a worker thread like a page; finish with
// writeHistoryPageFinish.
void forgetChats(const std::string& path, std::vector<std::int64_t> chatIds, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data);

}  // namespace korvel::store
