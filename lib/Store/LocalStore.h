#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace korvel {

class Checkpointer;

// The list kinds kept as rows. The numbers are written to disk: never reuse one.
enum class StoreKind { users = 1, chats = 2, notifications = 3, events = 4 };

// One entity as the service sent it: its JSON element text, its id, and the key
// its list is read back in (ascending, ties by id), e.g. the list's order index,
// or for messages the sent time.
struct StoredRow {
    std::int64_t id = 0;
    std::int64_t sortKey = 0;
    std::string json;
};

// Puts rows into one chat's kept messages, within the caller's transaction;
// a row replaces a kept message of the same id (the index follows by triggers).
class MessageRows {
public:
    MessageRows(SQLite::Database& db, std::int64_t chatId);
    ~MessageRows();
    void put(const StoredRow& row);

private:
    std::unique_ptr<SQLite::Statement> insert_;
    std::int64_t chatId_;
};

// One answer's changes to one kind. `covered` are spans of sort keys (both ends
// excluded) the answer speaks for in full: rows held there that `put` lacks
// are gone on the service.
struct ListChanges {
    StoreKind kind = StoreKind::chats;
    std::vector<StoredRow> put;
    std::vector<std::int64_t> removed;
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;
};

struct StoredDraft {
    std::int64_t chatId = 0;
    std::string text;
    std::optional<std::string> quotedMessage;  // the quoted message's JSON text
    std::int64_t updated = 0;                  // seconds since 1970
};

// Bounds on the messages kept: the newest of each chat, and only the chats
// opened most recently; 0 is no bound. The account's store keeps messages for
// search without either, within a disk budget instead (Store/SearchIndex.h).
struct StoreLimits {
    int messagesPerChat = 0;
    int openedChats = 0;
};

// The on-disk cache of one signed-in account beneath the in-memory stores, plus
// the drafts and the outbox, which live nowhere else. The service stays the
// truth: everything else can be fetched again, so a file that cannot be
// trusted is set aside and a fresh one started with the drafts and queued
// messages it still gives, and a store that cannot be made at all turns
// every call into a no-op (writes give false, reads give nothing).
//
// It takes entity JSON, marks and drafts only: no call accepts a password,
// session id, cookie or CSRF token, and none must be put into a row or mark.
//
// Every write is one transaction; reads return only what was asked for.
// Main loop only, like the rest of the program.
class LocalStore {
public:
    // When the file's pages are read through for damage: at once, or by a later
    // checkIntegrity() (a large file costs tens of ms, which a start may not have).
    enum class Check { atOpen, later };

    // Opens (or makes) the account's file in `directory`; the file name is a
    // hash of the host and user name.
    LocalStore(std::string_view host, std::string_view userName, StoreLimits limits = {},
               std::string directory = defaultDirectory(), Check check = Check::atOpen);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    static std::string defaultDirectory();
    static std::string accountFileName(std::string_view host, std::string_view userName);
    // Deletes the account's database with its -wal and -shm (for signing out).
    // Destroy the account's LocalStore first. True when none of them is left.
    static bool removeAccountFile(std::string_view host, std::string_view userName,
                                  const std::string& directory = defaultDirectory());

    bool isOpen() const { return db_ != nullptr; }
    // Reads every page; a damaged file is set aside and a fresh one made, as at
    // open. False when it was damaged (what was read from it may be wrong).
    bool checkIntegrity();
    // The same, with the pages read on a worker thread: the main loop only
    // hears the outcome. `done` (not called when the store is gone by then)
    // hears false when the file was damaged and a fresh one made.
    void checkIntegrityInBackground(std::function<void(bool intact)> done);
    const std::string& path() const { return path_; }
    // The copy this store set aside since it was made, at open or by a check
    // ("" when none); what only the file held (the queued messages, the
    // drafts) was taken from it into the fresh one as far as it could be read.
    const std::string& setAsideCopy() const { return setAside_; }

    // A full-list answer: afterwards the kind holds exactly these rows.
    bool replaceList(StoreKind kind, const std::vector<StoredRow>& rows);
    // An update or page answer: these rows are added or replaced.
    bool upsertRows(StoreKind kind, const std::vector<StoredRow>& rows);
    bool deleteRows(StoreKind kind, const std::vector<std::int64_t>& ids);
    // Everything one answer changed, in one transaction: removals first, then
    // the covered spans, then the rows put.
    // `marks` (none removes one) are written in the same transaction.
    bool applyChanges(const std::vector<ListChanges>& changes,
                      const std::map<std::string, std::optional<std::string>>& marks = {});
    // JSON texts in sort key order, from `offset`, at most `limit`.
    std::vector<std::string> rows(StoreKind kind, std::int64_t offset, std::int64_t limit) const;
    std::int64_t count(StoreKind kind) const;
    // One row's JSON text; none when it is not kept.
    std::optional<std::string> row(StoreKind kind, std::int64_t id) const;
    // Every row's id and sort key, in sort key order, without the texts.
    std::vector<std::pair<std::int64_t, std::int64_t>> keys(StoreKind kind) const;

    // A page of a chat's messages (sort key: sent time). Counts the chat as
    // just opened, even with no rows, then applies the limits.
    bool putMessages(std::int64_t chatId, const std::vector<StoredRow>& rows);
    bool deleteMessages(std::int64_t chatId, const std::vector<std::int64_t>& ids);
    // The chat's newest `limit` messages, oldest first.
    std::vector<std::string> messages(std::int64_t chatId, std::int64_t limit) const;
    // What a chat's changes were fetched in the background: rows added or
    // replaced and messages deleted, in one transaction; unlike putMessages
    // the chat does not count as opened.
    bool keepMessages(std::int64_t chatId, const std::vector<StoredRow>& rows,
                      const std::vector<std::int64_t>& deleted);
    // A kept message by its sent time and id.
    struct KeptMessage {
        std::int64_t chatId = 0;
        std::int64_t sent = 0;
        std::int64_t id = 0;
    };
    // The chat's newest kept message that is no reaction (as the chat list's
    // last message is none); none when nothing is kept.
    std::optional<KeptMessage> newestMessage(std::int64_t chatId) const;
    // The newest search document of each chat that has any.
    std::vector<KeptMessage> searchedChats() const;

    // The last-fetched marks by name; none removes one.
    bool setMark(const std::string& name, const std::optional<std::string>& value);
    std::map<std::string, std::string> marks() const;

    // An empty text without a quote removes the chat's draft.
    bool setDraft(std::int64_t chatId, const std::string& text, const std::optional<std::string>& quotedMessage);
    bool clearDraft(std::int64_t chatId);
    std::optional<StoredDraft> draft(std::int64_t chatId) const;
    std::vector<StoredDraft> drafts() const;

    // A chat's alert level as the user chose it (a small number the caller
    // gives meaning to); none is the default. Like the drafts, the user's own.
    bool setAlertLevel(std::int64_t chatId, std::optional<int> level);
    std::map<std::int64_t, int> alertLevels() const;

    // Drops the cached entities and messages; marks and drafts stay.
    bool clearCache();

    // Caps the file's size in pages, so tests can make writes fail as on a full disk.
    void limitPagesForTesting(int pages);

private:
    template <class Body>
    bool write(const char* what, Body&& body);
    template <class T, class Body>
    T read(const char* what, Body&& body) const;

    std::string path_;
    std::string setAside_;
    StoreLimits limits_;
    void setAsideAndStartFresh(const char* reason, const std::string& why);

    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<Checkpointer> checkpointer_;  // declared after db_: goes first
    // newestMessage()'s query, prepared once: an answer's every chat asks it.
    mutable std::unique_ptr<SQLite::Statement> newestQuery_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
