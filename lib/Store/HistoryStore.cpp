#include "Store/HistoryStore.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <exception>

#include "Core/Log.h"
#include "Store/SearchFunctions.h"
#include "Store/SearchIndex.h"

namespace korvel::store {

namespace {

// The worker may wait for the main loop's short writes; never the other way round.
constexpr int kWorkerBusyTimeoutMs = 2000;

constexpr std::size_t kRowsPerTransaction = 5;
// More than a page's entries call for, so the index's segments stay few.
constexpr int kMergeStepsPerPage = 8;

struct PageWork {
    std::string path;
    HistoryPage page;
    std::int64_t budget = 0;
};

void writeInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* work = static_cast<PageWork*>(data);
    try {
        // Never creates: a file removed meanwhile (signing out) stays removed.
        SQLite::Database db(work->path, SQLite::OPEN_READWRITE, kWorkerBusyTimeoutMs);
        addSearchFunctions(db.getHandle());
        // As the main connection writes: a commit appends to the log without
        // waiting for the disk, which it would do holding the write lock.
        db.exec("PRAGMA synchronous = NORMAL");
        if (work->page.chatId != 0) {
            MessageRows messages(db, work->page.chatId);
            // Newest first, a few messages per transaction: the main loop's own
            // writes wait for this connection's lock no longer than a few index
            // inserts, and what is written of a page meanwhile reaches back
            // from its newest message without a gap. The page counts as
            // written only with its last part, where the position moves on:
            // a page cut short is written again.
            std::vector<StoredRow> rows = std::move(work->page.rows);
            std::stable_sort(rows.begin(), rows.end(),
                             [](const StoredRow& a, const StoredRow& b) { return a.sortKey > b.sortKey; });
            std::size_t at = 0;
            for (; at + kRowsPerTransaction < rows.size(); at += kRowsPerTransaction) {
                SQLite::Transaction part(db, SQLite::TransactionBehavior::IMMEDIATE);
                for (std::size_t i = at; i < at + kRowsPerTransaction; ++i) messages.put(rows[i]);
                part.commit();
            }
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            for (; at < rows.size(); ++at) messages.put(rows[at]);
            SQLite::Statement remove(db, "DELETE FROM messages WHERE chat_id = ? AND id = ?");
            for (std::int64_t id : work->page.deleted) {
                remove.bind(1, work->page.chatId);
                remove.bind(2, id);
                remove.exec();
                remove.reset();
            }
            if (work->page.movesPosition) {
                SQLite::Statement position(
                    db,
                    "INSERT OR REPLACE INTO search_history (chat_id, oldest, oldest_id, complete)"
                    " VALUES (?, ?, ?, ?)");
                position.bind(1, work->page.chatId);
                if (work->page.position.oldest) position.bind(2, *work->page.position.oldest);
                if (work->page.position.oldestId) position.bind(3, *work->page.position.oldestId);
                position.bind(4, work->page.position.complete ? 1 : 0);
                position.exec();
            }
            transaction.commit();
        }
        // The merge work this page's index entries call for, off the main loop.
        mergeSearchIndex(db.getHandle(), kMergeStepsPerPage);
        try {
            trimHistory(db, work->budget);
        } catch (const std::exception& e) {
            debugLog(std::string("history: budget not kept this time: ") + e.what());
        }
        g_task_return_boolean(task, TRUE);
    } catch (const std::exception& e) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
    }
}

struct ForgetWork {
    std::string path;
    std::vector<std::int64_t> chatIds;
};

void forgetInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* work = static_cast<ForgetWork*>(data);
    try {
        SQLite::Database db(work->path, SQLite::OPEN_READWRITE, kWorkerBusyTimeoutMs);
        addSearchFunctions(db.getHandle());
        db.exec("PRAGMA synchronous = NORMAL");
        // A few messages per transaction, as a page is written: each removes
        // its document from the index, and the main loop's writes go between.
        SQLite::Statement part(db,
                               "DELETE FROM messages WHERE chat_id = ?1 AND id IN (SELECT id FROM messages"
                               " WHERE chat_id = ?1 LIMIT ?2)");
        for (std::int64_t chatId : work->chatIds) {
            for (;;) {
                SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
                part.bind(1, chatId);
                part.bind(2, static_cast<std::int64_t>(kRowsPerTransaction));
                const int removed = part.exec();
                part.reset();
                transaction.commit();
                if (removed < static_cast<int>(kRowsPerTransaction)) break;
                // Each part leaves a segment in the index: merged as they
                // come, no commit of the main loop's finds a pile to merge.
                mergeSearchIndex(db.getHandle(), 1);
            }
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            for (const char* sql :
                 {"DELETE FROM search_history WHERE chat_id = ?", "DELETE FROM opened_chats WHERE chat_id = ?"}) {
                SQLite::Statement remove(db, sql);
                remove.bind(1, chatId);
                remove.exec();
            }
            transaction.commit();
        }
        mergeSearchIndex(db.getHandle(), kMergeStepsPerPage);
        g_task_return_boolean(task, TRUE);
    } catch (const std::exception& e) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
    }
}

}  // namespace

std::map<std::int64_t, HistoryPosition> readHistoryPositions(const std::string& path) {
    std::map<std::int64_t, HistoryPosition> positions;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY, 100);
        SQLite::Statement query(db, "SELECT chat_id, oldest, oldest_id, complete FROM search_history");
        while (query.executeStep()) {
            HistoryPosition& position = positions[query.getColumn(0).getInt64()];
            if (!query.getColumn(1).isNull()) position.oldest = query.getColumn(1).getInt64();
            if (!query.getColumn(2).isNull()) position.oldestId = query.getColumn(2).getInt64();
            position.complete = query.getColumn(3).getInt() != 0;
        }
    } catch (const std::exception& e) {
        debugLog(std::string("history: positions not read: ") + e.what());
    }
    return positions;
}

void writeHistoryPage(const std::string& path, HistoryPage page, std::int64_t budgetBytes, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(nullptr, cancellable, callback, data);
    g_task_set_task_data(task, new PageWork{path, std::move(page), budgetBytes},
                         [](gpointer p) { delete static_cast<PageWork*>(p); });
    g_task_run_in_thread(task, &writeInThread);
    g_object_unref(task);
}

void forgetChats(const std::string& path, std::vector<std::int64_t> chatIds, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(nullptr, cancellable, callback, data);
    g_task_set_task_data(task, new ForgetWork{path, std::move(chatIds)},
                         [](gpointer p) { delete static_cast<ForgetWork*>(p); });
    g_task_run_in_thread(task, &forgetInThread);
    g_object_unref(task);
}

bool writeHistoryPageFinish(GAsyncResult* result, std::string& error) {
    GError* failure = nullptr;
    if (g_task_propagate_boolean(G_TASK(result), &failure)) return true;
    error = failure ? failure->message : "unknown";
    if (failure) g_error_free(failure);
    return false;
}

}  // namespace korvel::store
