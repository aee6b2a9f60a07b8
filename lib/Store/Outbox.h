#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace korvel {

// What is known of a queued message's last attempt. The numbers are written
// to disk: never reuse one.
enum class OutboxState {
    waiting = 0,    // not sent yet, surely
    uncertain = 1,  // a request went out (or may have) and no answer told
    refused = 2,    // the service refused it for good; kept for the user to edit or delete
};

// The reason of an entry taken from a set-aside file without all of its
// files: it waits for the user instead of going out incomplete.
inline constexpr std::string_view kFilesUnreadable = "files unreadable";
// The reason of one whose upload the user cancelled.
inline constexpr std::string_view kSendCancelled = "cancelled";

struct OutboxFile {
    std::string name;
    std::string data;  // raw bytes
};

struct OutboxEntry {
    std::int64_t id = 0;  // order of writing, across all chats
    std::int64_t chatId = 0;
    std::string text;
    std::optional<std::int64_t> quoteId;
    std::optional<std::string> quote;  // the quoted message's JSON text, to show it
    std::int64_t queued = 0;           // seconds since 1970, the local clock
    // Its copy on the service, if any, has a larger id: the newest message of
    // the chat known when it was queued, then the one sent before it.
    std::int64_t afterId = 0;
    std::int64_t afterTimestamp = 0;  // that message's sent time
    OutboxState state = OutboxState::waiting;
    std::string reason;  // why it was refused
    std::vector<OutboxFile> files;
};

// Why a write to the store failed.
enum class StoreFailure {
    none,
    full,   // the disk (or the file's size limit) has no room
    other,  // not writable, an I/O error, no file open
};

// The outbox table of an account's local store, through its own connection
// to the file (the store's schema makes the table). Each call is one
// transaction; failures are logged and give false or nothing.
class OutboxStore {
public:
    explicit OutboxStore(const std::string& path);
    ~OutboxStore();
    OutboxStore(const OutboxStore&) = delete;
    OutboxStore& operator=(const OutboxStore&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    // Why the last write failed; none after one that succeeded.
    StoreFailure lastFailure() const { return lastFailure_; }
    // Stores the entry (its id is ignored) and gives its new id.
    std::optional<std::int64_t> add(const OutboxEntry& entry);
    // Stores the entry under its own id, replacing one of that id.
    bool put(const OutboxEntry& entry);
    bool setState(std::int64_t id, OutboxState state, const std::string& reason = "");
    // Sent: the entry goes; the chat's next entry is after the sent copy.
    bool removeSent(std::int64_t id, std::int64_t chatId, std::int64_t sentId, std::int64_t sentTimestamp);
    bool remove(std::int64_t id);
    // In the order written; files included.
    std::vector<OutboxEntry> all() const;

    // Real write failures for tests, on this connection only: the file may
    // grow by no page (as on a full disk), or not be written at all.
    void limitPagesForTesting(int pages);
    void setReadOnlyForTesting(bool readOnly);

private:
    void failed(const char* what, const std::exception& e);

    std::unique_ptr<SQLite::Database> db_;
    StoreFailure lastFailure_ = StoreFailure::none;
};

namespace store {
// Writes the entry with its files under its own id, replacing one of that id,
// within the caller's transaction.
void putOutboxEntry(SQLite::Database& db, const OutboxEntry& entry);
}  // namespace store

}  // namespace korvel
