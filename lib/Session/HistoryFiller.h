#pragma once

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Core/Task.h"
#include "Store/HistoryStore.h"

namespace korvel {

// Pages every chat's older messages into the account's store, so the search
// finds them offline: newest chats first, one older page at a time, politely.
// Every chat the account has, not only those the list screen loaded: unless
// the chat store holds the whole list, it first pages the chat list itself,
// keeping the rows for the search (names, "in:") and catching up on the
// chats whose last message is newer than what the store keeps; a chat the
// list no longer names and the service no longer lets the user read goes,
// with its messages. It never asks more often than `requestsPerMinute`,
// waits while the user reads or sends (their requests go first), and pauses
// while the service is unreachable or the network metered or down. Where it
// stands is kept in the store, so a restart resumes there. Pages are written
// on a worker thread.
class HistoryFiller {
public:
    // The preference behind "Search history on this computer", in megabytes.
    static constexpr const char* kBudgetSetting = "searchHistoryMegabytes";
    static constexpr int kDefaultBudgetMegabytes = 500;

    struct Options {
        int requestsPerMinute = 30;
        // After the user last read or sent, this long without a request.
        int quietAfterUserMs = 10000;
        // How often a pause looks again whether it is over.
        int pausePollMs = 5000;
        std::int64_t budgetBytes = std::int64_t(kDefaultBudgetMegabytes) * 1024 * 1024;
        // The start of a session (its first fetches, the first frames) is left alone.
        int startDelayMs = 30000;
        // Chats per page of the chat list.
        int chatsPerListPage = 100;
    };
    // The options with the budget of that setting (the default without one).
    static Options optionsFromSettings();
    // The setting changed: a running filler goes on with the new budget, and
    // a smaller one is kept at once (the oldest messages go).
    void applySettings();

    static HistoryFiller& instance();

    // Starts (or continues) on the open account's store; stop() ends it.
    void start(Options options);
    void start() { start(Options{}); }
    void stop();
    bool running() const { return static_cast<bool>(alive_); }

    // The user reads or sends now: the filler keeps quiet for a while.
    void noteUserActivity();

    // The user asks the search to look further back: the filler goes on at
    // once, without the start's delay or the quiet after the user's last
    // reading (its rate still holds, and later reading still pauses it).
    // Starts it with the settings' options if it is not running.
    void hurry();
    // After each page kept (of messages or of the chat list) and when every
    // chat is read to its beginning.
    sigc::signal<void()>& progressed() { return progressed_; }

    // Why the filler waits now, "" while it works (the log and tests).
    const std::string& pauseReason() const { return pauseReason_; }
    int requestsSent() const { return requestsSent_; }
    // Every chat of the whole chat list read to its beginning.
    bool finished() const { return finished_; }
    // Called as each request leaves, with the chat, 0 for a page of the chat
    // list (tests watch the rate).
    std::function<void(std::int64_t chatId)> onRequest;
    // Replaces the network monitor's answer (tests): true = metered or down.
    std::function<bool()> networkUnusableForTesting;

    // The gap between two requests at `requestsPerMinute`.
    static std::int64_t spacingMs(int requestsPerMinute);

private:
    HistoryFiller() = default;
    Task<void> run(std::shared_ptr<bool> alive, Options options);
    std::optional<std::string> whyPaused(const Options& options) const;
    std::optional<std::int64_t> nextChat() const;
    bool listKnown() const;
    // Marks the request as it leaves (the rate's clock).
    void sending(std::int64_t chatId);
    Task<void> readListPage(std::shared_ptr<bool> alive, Options options);
    Task<void> readOlder(std::shared_ptr<bool> alive, Options options, std::int64_t chatId);
    // The chat is gone (ChatManager::removeChat): nothing more of it is read.
    void forget(std::int64_t chatId);

    std::shared_ptr<bool> alive_;
    Options options_;
    std::map<std::int64_t, store::HistoryPosition> positions_;
    // The account's chats as far as known, by their key in the list's order
    // (the store's rows, the list's pages), besides those in the chat store.
    std::map<std::int64_t, std::int64_t> chats_;
    // This run's pages of the chat list: the chats they named, where the
    // next one starts (the last chat's sort time and id), whether all are read.
    std::set<std::int64_t> listed_;
    std::optional<std::pair<std::int64_t, std::int64_t>> listAfter_;
    bool listRead_ = false;
    // Chats whose newer messages are to be read (or, not listed, whether
    // they are still the user's); chats skipped for this run.
    std::deque<std::int64_t> newer_;
    std::set<std::int64_t> skipped_;
    // The chat whose page is being written, and chats gone meanwhile.
    std::optional<std::int64_t> writing_;
    std::set<std::int64_t> goneWhileWriting_;
    sigc::connection removed_;
    std::int64_t lastUserActivityMs_ = -1;
    // When the last request left (a restart keeps the spacing); none yet.
    std::optional<std::int64_t> lastRequestMs_;
    sigc::signal<void()> progressed_;
    std::string pauseReason_;
    int requestsSent_ = 0;
    bool finished_ = false;
};

}  // namespace korvel
