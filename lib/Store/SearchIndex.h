#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Store/SearchText.h"

namespace SQLite {
class Database;
}

namespace korvel {

// One message found. The snippet marks the words found with \x01 … \x02.
struct SearchHit {
    std::int64_t chatId = 0;
    std::int64_t messageId = 0;
    std::int64_t sent = 0;  // seconds since 1970
    std::int64_t senderId = 0;
    std::string sender;
    std::string snippet;
    bool insideWords = false;  // found by the compound pass
};

// Where the search looks: every chat, or only these.
struct SearchScope {
    std::vector<std::int64_t> chatIds;
};

// How far the search reaches: every message since `since` is kept in
// `chats` of the account's `allChats` chats; `allKnown` once the whole chat
// list has been read (else there may be more chats than the store knows of).
struct SearchReach {
    std::optional<std::int64_t> since;
    int chats = 0;
    int allChats = 0;
    bool allKnown = false;
    bool everyChat() const { return allKnown && chats >= allChats; }
};

// Full-text search over the messages kept in an account's local store (the
// index is kept in step with them by the store's own triggers). Each instance
// has its own read connection, so a search may run on a worker thread with an
// instance of its own while the main loop writes.
class SearchIndex {
public:
    explicit SearchIndex(const std::string& path);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    bool isOpen() const { return db_ != nullptr; }

    // The chats the query's "in:" names (their name holds the text); none
    // when it names none. Without "in:" the scope is unchanged.
    SearchScope narrow(const search::Query& query, SearchScope scope) const;

    // The newest `limit` messages holding every word at the start of a word
    // (the index's own matching): fast enough to run as one types.
    std::vector<SearchHit> wordHits(const search::Query& query, const SearchScope& scope, int limit = 50) const;

    // The newest `limit` messages the word pass does not find because a word
    // of four letters or more occurs only inside a longer word
    // ("besprechung" in "Projektbesprechung"). Reads every kept message of
    // the scope: run it off the main loop.
    std::vector<SearchHit> compoundHits(const search::Query& query, const SearchScope& scope, int limit = 50) const;

    // Whether the compound pass could find anything the word pass does not.
    static bool hasCompoundPass(const search::Query& query);

    // How far back the search reaches, and in how many chats (the result
    // list says so). The time is that of the oldest message of the chats
    // read to their start, or while there are none, where the chats read in
    // part stand; the chats counted are those kept in full since then (a
    // chat with no message since counts too). None while nothing is kept.
    SearchReach reach() const;
    // reach()'s time.
    std::optional<std::int64_t> searchedSince() const { return reach().since; }

    // Asked between steps of SQLite's work: true stops the search running,
    // which returns what it found so far. None asks nothing.
    void setInterrupt(std::function<bool()> stop);

    // The chat's kept messages (JSON texts, oldest first) from `context`
    // messages before `messageId` through the newest: a hit in context.
    std::vector<std::string> messagesThrough(std::int64_t chatId, std::int64_t messageId, int context = 20) const;

private:
    struct Terms;
    // The match expression, each word's terms in the index listed where they
    // are few; "" when some word starts no term at all.
    std::string expression(const search::Query& query) const;
    // The word pass in a few chats: walks their messages newest first into
    // `hits`; where it stops short of the limit and of the chats' oldest
    // message, the rowid below which the index's matches are still to be asked for.
    std::optional<std::int64_t> walkChats(const search::Query& query, const SearchScope& scope, int limit,
                                          std::vector<SearchHit>& hits) const;

    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<Terms> terms_;
    std::function<bool()> interrupt_;
};

// Runs searches on worker threads, one at a time, on a connection of its own
// kept between them, and hands their hits to the main loop. A newer search
// stops the one running within a few steps of SQLite's work, and nothing a
// stopped search found is handed over: no query holds up the main loop, and
// none that was typed over holds up the next.
class SearchWorker {
public:
    explicit SearchWorker(std::string path);
    ~SearchWorker();
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // What one pass found.
    struct Found {
        std::vector<SearchHit> hits;
        bool insideWords = false;  // the compound pass's, which follows the word pass
        bool last = false;         // nothing more comes of this search
    };
    // The word pass in `scope` narrowed by the query's "in:", then, with
    // `compound` and where the query has one, the compound pass; `found` on
    // the main loop after each.
    void search(search::Query query, SearchScope scope, int limit, bool compound, std::function<void(Found)> found);
    // Stops the search running; nothing more of it is handed over.
    void cancel();

    struct State;
    struct Pass;

private:
    std::shared_ptr<State> state_;
};

namespace store {

// The disk budget for kept messages ("Search history on this computer").
constexpr std::int64_t kDefaultHistoryBudget = 500LL * 1024 * 1024;

// The mark that says the store's chat rows are the account's whole chat list.
inline constexpr const char* kWholeChatListMark = "chatListWhole";

// Drops the oldest messages (and so their index entries) until the file's
// used pages fit `budgetBytes`; records the cut so the search says how far
// back it reaches. Returns how many were dropped. Meant for a worker
// connection: it reads and deletes a lot at once.
std::int64_t trimHistory(SQLite::Database& db, std::int64_t budgetBytes);

// The bytes the file's pages hold (not counting free pages).
std::int64_t usedBytes(SQLite::Database& db);

}  // namespace store

}  // namespace korvel
