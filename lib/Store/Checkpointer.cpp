#include "Store/Checkpointer.h"

#include <gio/gio.h>
#include <sqlite3.h>

#include "Core/Log.h"

namespace korvel {

namespace {

void checkpointInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
    const auto* path = static_cast<const std::string*>(data);
    sqlite3* db = nullptr;
    // Never creates: a file deleted meanwhile (signing out) stays deleted.
    int rc = sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        // A new connection learns the file is in WAL mode only by reading it.
        rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        int logFrames = 0;
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, nullptr);
        if (rc == SQLITE_OK && logFrames < 0) rc = SQLITE_ERROR;
    }
    std::string error = rc == SQLITE_OK ? "" : sqlite3_errstr(rc);
    sqlite3_close(db);
    if (error.empty())
        g_task_return_boolean(task, TRUE);
    else
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", error.c_str());
}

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

}  // namespace

Checkpointer::Checkpointer(sqlite3* db, std::string path, int framesThreshold)
    : db_(db), path_(std::move(path)), threshold_(framesThreshold) {
    // Replaces SQLite's automatic checkpoint on this connection.
    sqlite3_wal_hook(db_, &Checkpointer::onCommit, this);
}

Checkpointer::~Checkpointer() {
    sqlite3_wal_hook(db_, nullptr, nullptr);
}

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
