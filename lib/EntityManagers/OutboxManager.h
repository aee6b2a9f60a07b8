#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/NetFailure.h"
#include "Core/Task.h"
#include "Entities/Message.h"
#include "Net/Response.h"
#include "Store/Outbox.h"

namespace korvel {

// Messages the user sent that the service does not have yet: every one is
// kept here before its request goes out, so a lost answer or a crash leaves
// it here rather than in the composer. They are kept in the account's local
// store and sent in the order written, one request at a time, when the
// service can be reached. The service takes no key that would make a
// repeated request harmless, so after an attempt whose outcome is unknown the
// chat's newer messages are searched for the copy before anything is sent
// again.
class OutboxManager {
public:
    static OutboxManager& instance();

    // The account's store file was opened: its queue is read and sending
    // resumes once signed in. Another account's queue is forgotten first.
    void open(const std::string& storePath);
    // The account's store closes (sign-out, another account).
    void close();
    // The store's file was replaced while open (a damaged one set aside):
    // the queue goes on in the fresh file at `storePath`, with every entry
    // as held here; a request under way finishes there.
    void storeReplaced(const std::string& storePath);

    // The files of one message may hold this many bytes in all: the service
    // takes requests up to 32 MiB, and the files travel in base64.
    static constexpr std::size_t maxFileBytes = 24u << 20;

    struct Draft {
        std::int64_t chatId = 0;
        std::string text;
        std::optional<std::int64_t> quoteId;
        MessagePtr quoted;
        std::vector<OutboxFile> files;
        // The newest message of the chat known before any attempt; by
        // default the newest one the stores know now.
        std::optional<std::int64_t> afterId;
        std::int64_t afterTimestamp = 0;
        // Tried once ahead of the others, also during a back-off: a message
        // sent while the service answers goes out as if there were no queue.
        bool atOnce = false;
    };
    // Why a message could not be queued: the caller keeps it then.
    enum class QueueFailure {
        none,
        diskFull,
        notWritten,  // no store open, or it cannot be written
        filesTooLarge,
    };
    struct Queued {
        QueueFailure failure = QueueFailure::none;
        std::int64_t entryId = 0;  // the new entry's
        explicit operator bool() const { return failure == QueueFailure::none; }
    };
    // Queues a message; `state` is what is known of an attempt that already
    // happened.
    Queued enqueue(Draft draft, OutboxState state = OutboxState::waiting);

    // What a failed send leaves to the outbox: waiting when the request surely
    // did not leave, uncertain when it may have; none when the service refused
    // it (the caller shows that as before). `failure` is lastNetFailure()
    // right after the exchange.
    static std::optional<OutboxState> stateAfterFailure(const Response& response, NetFailure failure);
    // Why the service refused a message: its own words, else its error code.
    static std::string refusalReason(const Response& response);

    // The name the service keeps of a file sent as `name`: without folders
    // and control characters, its last 200 bytes, "file" when nothing valid
    // is left. The copy check compares by it.
    static std::string keptFilename(const std::string& name);

    std::size_t count() const { return items_.size(); }
    bool hasEntries(std::int64_t chatId) const;
    // The chat's queued messages as shown, newest first. Their ids are the
    // entries' ids, negated (the service's ids are positive).
    std::vector<MessagePtr> messages(std::int64_t chatId) const;
    static bool isQueued(const Message& message) { return message.id() < 0; }
    static std::int64_t entryIdOf(const Message& message) { return -message.id(); }
    const OutboxEntry* entry(std::int64_t entryId) const;
    // A request or check for it is under way: it cannot be changed now.
    bool isBusy(std::int64_t entryId) const;
    // While its request goes out: the bytes sent and the body's size.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> uploadProgress(std::int64_t entryId) const;
    // Stops its upload while the body is still going out; it then waits as
    // not sent, for the user. False when there is nothing to stop (any more).
    bool cancelSend(std::int64_t entryId);
    // Told the entry's id as its upload goes on: once per whole percent.
    sigc::signal<void(std::int64_t)>& uploadProgressed() { return uploadProgressed_; }
    // An attempt to send it ended in this run, without sending it.
    bool attempted(std::int64_t entryId) const;

    // Sends it (and what waits before it in its chat) now, also while the
    // service seems out of reach and during a back-off.
    void sendNow(std::int64_t entryId);
    // Takes it out of the queue, for the composer.
    std::optional<OutboxEntry> take(std::int64_t entryId);
    bool remove(std::int64_t entryId);

    // Looks for work: the service answered again, or the user signed in.
    void wake(bool force = false);
    // Something queued changed; emitted once on the next idle turn.
    sigc::signal<void()>& changed() { return changed_; }

    // Back-off after a failed attempt: first, doubled per failure, at most.
    void setBackoffForTesting(unsigned firstMs, unsigned maxMs);
    // The open store, to make its writes fail in tests.
    OutboxStore* storeForTesting() { return store_.get(); }
    bool sendingForTesting() const { return running_; }

private:
    OutboxManager();
    struct Item {
        OutboxEntry entry;
        MessagePtr shown;
        bool busy = false;
        int unknownOutcomes = 0;
        int attempts = 0;
        std::uint64_t sent = 0;
        std::uint64_t total = 0;  // 0: no upload under way
        GCancellable* abort = nullptr;
        bool cancelled = false;
    };
    Item* find(std::int64_t entryId);
    const Item* find(std::int64_t entryId) const;
    MessagePtr makeShown(const OutboxEntry& entry) const;
    void refreshShown(Item& item);
    // The next entry to send: the oldest at the head of its chat.
    Item* next(bool forcedOnly);
    Task<void> run();
    // One entry: true to go on with the next, false to stop (back-off).
    Task<bool> sendOne(std::int64_t entryId, std::uint64_t generation);
    // Whether the service already holds the entry: the copy's JSON, none when absent; nullopt on failure.
    Task<std::optional<std::optional<nlohmann::json>>> findCopy(std::int64_t entryId, std::uint64_t generation);
    void completeSent(std::int64_t entryId, const nlohmann::json& message);
    // The service's copy `sent` (none when unreadable) takes the entry's place.
    void complete(std::int64_t entryId, MessagePtr sent);
    // Entries whose request went out and whose copy the chat's messages show
    // by now (a fetch got it before the answer came): sent.
    void settleSeen();
    void setState(Item& item, OutboxState state, std::string reason = "");
    void backOff();
    void notifyLater(bool chatsToo);

    std::unique_ptr<OutboxStore> store_;
    std::vector<Item> items_;  // in the order written
    std::uint64_t generation_ = 0;
    bool running_ = false;
    std::vector<std::int64_t> forced_;  // entries the user asked to send now
    std::vector<std::int64_t> atOnce_;  // entries to try once before the others
    unsigned firstBackoffMs_ = 2000;
    unsigned maxBackoffMs_ = 120000;
    unsigned backoffMs_ = 0;
    unsigned retryTimer_ = 0;
    unsigned notifyIdle_ = 0;
    bool notifyChats_ = false;
    sigc::signal<void()> changed_;
    sigc::signal<void(std::int64_t)> uploadProgressed_;
};

}  // namespace korvel
