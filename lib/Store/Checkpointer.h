#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace korvel {

// Copies a connection's write-ahead log into the database file on a worker
// thread once the log has grown, in place of SQLite's own checkpoint, which
// runs inside the committing call and syncs the file: the main loop's writes
// then cost only the append. The worker has its own connection and touches
// nothing but the file; its end is heard on the main loop. Once the whole log
// is in the file, the worker also starts the next log (a write whose header
// is synced), so that sync never falls to a commit on the main loop.
class Checkpointer {
public:
    Checkpointer(sqlite3* db, std::string path, int framesThreshold = 1000);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Whether a checkpoint runs now (tests wait for its end).
    bool running() const { return *running_; }

private:
    static int onCommit(void* self, sqlite3* db, const char* name, int frames);
    void start();

    sqlite3* db_;
    std::string path_;
    int threshold_;
    std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
};

// Reads every page of the file (quick_check) on a worker thread with its own
// connection; `done` hears on the main loop what was found wrong, none when
// nothing was or the file could not be read for other reasons (busy, gone).
void quickCheckInThread(const std::string& path, std::function<void(std::optional<std::string> damage)> done);

}  // namespace korvel
