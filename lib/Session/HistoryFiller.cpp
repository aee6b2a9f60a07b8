/*
 * Fetches older messages page by page in one background coroutine and hands each page with its new
 * position to the account's store. start() ends an earlier run, reads the saved positions and
 * spawns run(), which checks for a pause, keeps the spacing, picks a chat, requests a page and
 * writes it. Runs share positions_ and lastRequestMs_, but each has its own alive flag: once
 * stop() clears it, the old run ends when it next resumes and leaves the state to its successor.
 */
#include "Session/HistoryFiller.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>

#include "Core/Async.h"
#include "Core/Log.h"
#include "Entities/Message.h"
#include "EntityManagers/ChatManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Net/SessionState.h"
#include "Service/Reachability.h"
#include "Service/SettingsManager.h"
#include "Store/AccountStore.h"

namespace korvel {

namespace {

std::int64_t monotonicMs() {
    return g_get_monotonic_time() / 1000;
}

bool networkUnusable() {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    return !g_network_monitor_get_network_available(monitor) || g_network_monitor_get_network_metered(monitor);
}

std::string timestampParam(std::int64_t seconds) {
    return std::to_string(seconds);
}

}  // namespace

HistoryFiller& HistoryFiller::instance() {
    static HistoryFiller* filler = new HistoryFiller();
    return *filler;
}

// Rounded up so that the rate is not exceeded: 30 a minute gives 2000 ms, 7 gives 8572 instead of
// 8571. Zero or less counts as 1, which gives 60000.
std::int64_t HistoryFiller::spacingMs(int requestsPerMinute) {
    return 60000 / std::max(1, requestsPerMinute) + (60000 % std::max(1, requestsPerMinute) ? 1 : 0);
}

HistoryFiller::Options HistoryFiller::optionsFromSettings() {
    Options options;
    if (auto megabytes = SettingsManager::getV(kBudgetSetting)) {
        gchar* end = nullptr;
        gint64 value = g_ascii_strtoll(megabytes->c_str(), &end, 10);
        // The whole text has to be a number from 10 to 100000; "500 MB", an empty text or a value
        // out of range keeps the default.
        if (end && *end == '\0' && value >= 10 && value <= 100000) options.budgetBytes = value * 1024 * 1024;
    }
    return options;
}

void HistoryFiller::start(Options options) {
    // Comes first so that two loops do not send side by side. Without an open store the filler
    // then simply stays stopped.
    stop();
    LocalStore* store = accountStore();
    if (!store) return;
    positions_ = store::readHistoryPositions(store->path());
    finished_ = false;
    requestsSent_ = 0;
    options_ = options;
    alive_ = std::make_shared<bool>(true);
    spawn(run(alive_, options));
}

void HistoryFiller::applySettings() {
    const Options fromSettings = optionsFromSettings();
    if (running()) {
        Options options = options_;
        options.budgetBytes = fromSettings.budgetBytes;
        start(options);
    }
    LocalStore* store = accountStore();
    if (!store) return;
    // The empty page adds no messages; the call is made for its budget, and also when no run is
    // active. The callback captures nothing, so it does not depend on this object.
    store::writeHistoryPage(
        store->path(), store::HistoryPage{}, fromSettings.budgetBytes, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            std::string error;
            if (!store::writeHistoryPageFinish(result, error)) debugLog("history: budget not kept: " + error);
        },
        nullptr);
}

void HistoryFiller::hurry() {
    if (finished_) return;
    // A negative time means no activity, which makes whyPaused() skip the quiet period.
    lastUserActivityMs_ = -1;
    Options options = running() ? options_ : optionsFromSettings();
    options.startDelayMs = 0;
    start(options);
}

// Only marks the run as ended. A request under way is not cancelled; its answer is dropped when
// run() resumes and finds the flag false.
void HistoryFiller::stop() {
    if (alive_) *alive_ = false;
    alive_.reset();
    pauseReason_.clear();
}

void HistoryFiller::noteUserActivity() {
    lastUserActivityMs_ = monotonicMs();
}

std::optional<std::string> HistoryFiller::whyPaused(const Options& options) const {
    if (!SessionState::sid()) return "signed out";
    if (!Reachability::instance().reachable()) return "service unreachable";
    if (networkUnusableForTesting ? networkUnusableForTesting() : networkUnusable()) return "network metered or down";
    // With 10000 ms of quiet, activity at 50000 pauses the filler until the clock reads 60000.
    if (lastUserActivityMs_ >= 0 && monotonicMs() - lastUserActivityMs_ < options.quietAfterUserMs)
        return "the user reads or sends";
    // An empty list is a pause, not the end: nextChat() would find nothing and run() would declare
    // everything finished before the chats have arrived.
    if (ChatManager::instance().updateOrderedEntities().empty()) return "no chats yet";
    return std::nullopt;
}

// Asked anew for each page, so a half-read chat is left for later when another unfinished one
// moves ahead of it. A chat without a position has not been read yet.
std::optional<std::int64_t> HistoryFiller::nextChat() const {
    // The list's order: the chats with the newest messages first.
    for (const ChatPtr& chat : ChatManager::instance().updateOrderedEntities()) {
        if (!chat || chat->id() <= 0) continue;
        auto it = positions_.find(chat->id());
        if (it == positions_.end() || !it->second.complete) return chat->id();
    }
    return std::nullopt;
}

// Both parameters are taken by value, so the coroutine's frame owns them. The flag stays readable
// after stop() has let go of its own pointer.
Task<void> HistoryFiller::run(std::shared_ptr<bool> alive, Options options) {
    const std::int64_t spacing = spacingMs(options.requestsPerMinute);
    if (options.startDelayMs > 0) {
        pauseReason_ = "starting";
        co_await sleep(static_cast<unsigned>(options.startDelayMs));
    }
    while (*alive) {
        if (auto reason = whyPaused(options)) {
            // Logged only when the reason changes, not at each poll.
            if (pauseReason_ != *reason) debugLog("history: paused: " + *reason);
            pauseReason_ = *reason;
            co_await sleep(static_cast<unsigned>(options.pausePollMs));
            continue;
        }
        pauseReason_.clear();
        // Never closer together than the rate allows, whatever woke us.
        if (std::int64_t wait = lastRequestMs_ ? *lastRequestMs_ + spacing - monotonicMs() : 0; wait > 0) {
            co_await sleep(static_cast<unsigned>(wait));
            continue;  // look at the pauses again first
        }
        std::optional<std::int64_t> chatId = nextChat();
        LocalStore* localStore = accountStore();
        if (!chatId || !localStore) {
            // Only the lack of an unfinished chat counts as finished; a closed store just ends the
            // run.
            finished_ = !chatId;
            if (finished_) {
                debugLog("history: every chat read to its beginning");
                progressed_.emit();
            }
            break;
        }
        // A copy from before the page, compared below to see whether the page led further back.
        // Without that check a page of undated messages would be requested again and again. A new
        // chat gets an empty position and so starts with its newest page.
        store::HistoryPosition position = positions_[*chatId];
        Request request(Endpoints::conversationMessages(*chatId), RequestMethod::get, SessionState::sid());
        request.setParam("orderByMessageDate", "1");
        if (position.oldest) {
            request.setParam("olderThanTimestamp", timestampParam(*position.oldest));
            if (position.oldestId) request.setParam("olderThanID", std::to_string(*position.oldestId));
        }
        request.setParam("limit", "20");
        ++requestsSent_;
        if (onRequest) onRequest(*chatId);
        // Taken last: whoever saw the request leave saw it no later than this.
        lastRequestMs_ = monotonicMs();
        Response response = co_await request.send();
        // After a stop, positions_ may already belong to a newer run, so nothing may be changed
        // here.
        if (!*alive) co_return;
        const auto* messages = response.success() ? response.getElement("messages") : nullptr;
        if (!messages || !messages->is_array()) {
            // A chat we may no longer read, or a failed answer: that chat is
            // skipped for this run; the service's reachability pauses us anyway.
            debugLog("history: page of chat " + std::to_string(*chatId) + " not read (" +
                     std::to_string(response.statusCode()) + ")");
            // Marked in memory only: the next start() reads the positions from the store again and
            // so retries the chat. Without a positive status the chat stays unfinished and is
            // tried again after the spacing.
            if (response.statusCode() > 0) positions_[*chatId].complete = true;
            continue;
        }
        store::HistoryPage page;
        page.chatId = *chatId;
        page.position = position;
        for (const auto& item : *messages) {
            // Caught for each message, so one unreadable entry does not cost the rest of the page.
            try {
                Message message(item);
                // Moves to the smallest pair of time and id, whatever the order of the page. From
                // time 100 and id 7, a message at 100 with id 5 moves it, one at 100 with id 9
                // does not, one at 99 with id 12 does.
                if (message.sentTimestamp &&
                    (!page.position.oldest || *message.sentTimestamp < *page.position.oldest ||
                     (*message.sentTimestamp == *page.position.oldest && message.id() < page.position.oldestId))) {
                    page.position.oldest = message.sentTimestamp;
                    page.position.oldestId = message.id();
                }
                if (message.isDeleted())
                    page.deleted.push_back(message.id());
                else
                    page.rows.push_back({message.id(), message.sentTimestamp.value_or(0), item.dump()});
            } catch (const std::exception& e) {
                debugLog(std::string("history: message skipped: ") + e.what());
            }
        }
        // Nothing older, or no step back (a page of undated messages): done.
        page.position.complete = messages->empty() || (page.position.oldest == position.oldest &&
                                                       page.position.oldestId == position.oldestId);
        // Advanced before the write and whatever its result, so this run does not request the same
        // page again.
        positions_[*chatId] = page.position;
        // Copied before the suspension, so nothing after it needs the store object, which may be
        // closed by then.
        const std::string path = localStore->path();
        AsyncResult written = co_await gio([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            store::writeHistoryPage(path, std::move(page), options.budgetBytes, cancellable, callback, data);
        });
        std::string error;
        // The result is collected even if the run was stopped during the write; only the signal is
        // then left out.
        if (!store::writeHistoryPageFinish(written.get(), error))
            debugLog("history: page not kept: " + error);
        else if (*alive)
            progressed_.emit();
    }
}

}  // namespace korvel
