/*
 * Moves checkpoint, page-check and index-merge work off the committing thread. A WAL hook on the
 * connection sees each commit's log size and, past a threshold, hands a copy of the path to a
 * GTask worker, which opens its own connection; the page check takes the same route on request.
 * Results come back through GTask callbacks on the main context that started them. One shared flag
 * keeps a connection to one checkpoint at a time, and it is held by shared pointer because a
 * worker may outlast its Checkpointer.
 */
#include "Store/Checkpointer.h"

#include <gio/gio.h>
#include <sqlite3.h>

#include "Core/Log.h"
#include "Store/SearchFunctions.h"

namespace korvel {

namespace {

constexpr int kMergeSteps = 4;

// Here rc decides what is reported: a failed step skips the later ones and becomes the task's
// error. Starting the next log leaves rc alone, so its failure does not count as a failed
// checkpoint.
void checkpointInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
    const auto* path = static_cast<const std::string*>(data);
    sqlite3* db = nullptr;
    // Never creates: a file deleted meanwhile (signing out) stays deleted.
    int rc = sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        // A new connection learns the file is in WAL mode only by reading it.
        rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        int logFrames = 0, copied = 0;
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
        // SQLite reports -1 frames with SQLITE_OK when the file is not in WAL mode, so that case
        // is turned into an error here.
        if (rc == SQLITE_OK && logFrames < 0) rc = SQLITE_ERROR;
        // All of the log is in the file: the next write starts the log afresh
        // and syncs its header. Made here (rewriting the schema cookie's
        // neighbour, the user version, unchanged), it costs the main loop
        // nothing. Busy (the main loop writing): its commit starts the log.
        if (rc == SQLITE_OK && logFrames > 0 && copied == logFrames) {
            sqlite3_stmt* read = nullptr;
            // Stays -1 when the version cannot be read; then nothing is written, rather than a
            // wrong version.
            int version = -1;
            if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &read, nullptr) == SQLITE_OK &&
                sqlite3_step(read) == SQLITE_ROW)
                version = sqlite3_column_int(read, 0);
            sqlite3_finalize(read);
            if (version >= 0) {
                std::string restart = "BEGIN IMMEDIATE; PRAGMA user_version = " + std::to_string(version) + "; COMMIT";
                // A failure after BEGIN leaves the transaction open, hence the ROLLBACK; if BEGIN
                // itself failed, the ROLLBACK does nothing.
                if (sqlite3_exec(db, restart.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
    }
    // The search index's merge work for what the main loop wrote (its
    // commits merge nothing), after the log started afresh; a file without
    // the index skips it.
    if (rc == SQLITE_OK) store::mergeSearchIndex(db, kMergeSteps);
    std::string error = rc == SQLITE_OK ? "" : sqlite3_errstr(rc);
    // Needed after a failed open too, as SQLite usually hands out a handle even then; closing null
    // is a no-op.
    sqlite3_close(db);
    if (error.empty())
        g_task_return_boolean(task, TRUE);
    else
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", error.c_str());
}

// Clears the flag on success and failure alike, so the next commit over the threshold can try
// again. Its heap copy of the shared pointer keeps the flag alive if the Checkpointer is gone.
void onCheckpointed(GObject*, GAsyncResult* result, gpointer data) {
    auto* running = static_cast<std::shared_ptr<bool>*>(data);
    **running = false;
    GError* error = nullptr;
    if (!g_task_propagate_boolean(G_TASK(result), &error)) {
        debugLog(std::string("local store: checkpoint failed: ") + error->message);
        g_error_free(error);
    }
    delete running;
}

struct CheckJob {
    std::string path;
    std::function<void(std::optional<std::string>)> done;
};

// Extended codes carry the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xff is 11, SQLITE_CORRUPT.
bool isDamage(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void quickCheckThread(GTask* task, gpointer, gpointer data, GCancellable*) {
    const auto* job = static_cast<const CheckJob*>(data);
    sqlite3* db = nullptr;
    auto* damage = new std::optional<std::string>;
    int rc = sqlite3_open_v2(job->path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* check = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(check);
            if (rc == SQLITE_ROW) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                std::string found = text ? text : "";
                if (found != "ok") {
                    for (char& c : found)
                        if (c == '\n') c = ' ';
                    *damage = "quick_check: " + found;
                }
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(check);
    }
    // Damage can also show as an error code instead of a row, for instance when the header is not
    // a database's. Other codes, such as busy, leave the result empty.
    if (isDamage(rc)) *damage = std::string(sqlite3_errstr(rc));
    sqlite3_close(db);
    g_task_return_pointer(task, damage, [](gpointer p) { delete static_cast<std::optional<std::string>*>(p); });
}

// The task still owns the job during this call, while the propagated result now belongs to this
// function, which deletes it.
void onQuickChecked(GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<CheckJob*>(g_task_get_task_data(G_TASK(result)));
    auto* damage = static_cast<std::optional<std::string>*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    if (job->done) job->done(damage ? *damage : std::nullopt);
    delete damage;
}

}  // namespace

void quickCheckInThread(const std::string& path, std::function<void(std::optional<std::string>)> done) {
    GTask* task = g_task_new(nullptr, nullptr, &onQuickChecked, nullptr);
    g_task_set_task_data(task, new CheckJob{path, std::move(done)},
                         [](gpointer p) { delete static_cast<CheckJob*>(p); });
    g_task_run_in_thread(task, &quickCheckThread);
    g_object_unref(task);
}

Checkpointer::Checkpointer(sqlite3* db, std::string path, int framesThreshold)
    : db_(db), path_(std::move(path)), threshold_(framesThreshold) {
    // Replaces SQLite's automatic checkpoint on this connection.
    sqlite3_wal_hook(db_, &Checkpointer::onCommit, this);
}

// Unhooks through the handle, so the connection must still be open when this runs.
Checkpointer::~Checkpointer() {
    sqlite3_wal_hook(db_, nullptr, nullptr);
}

// With the default threshold, a commit leaving 999 frames does nothing and one leaving 1000 starts
// a worker. It returns SQLITE_OK even so, because any other code would surface as an error of the
// commit.
int Checkpointer::onCommit(void* self, sqlite3*, const char*, int frames) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    if (frames >= checkpointer->threshold_ && !*checkpointer->running_) checkpointer->start();
    return SQLITE_OK;
}

void Checkpointer::start() {
    *running_ = true;
    GTask* task = g_task_new(nullptr, nullptr, &onCheckpointed, new std::shared_ptr<bool>(running_));
    g_task_set_task_data(task, new std::string(path_), [](gpointer p) { delete static_cast<std::string*>(p); });
    g_task_run_in_thread(task, &checkpointInThread);
    g_object_unref(task);
}

}  // namespace korvel
