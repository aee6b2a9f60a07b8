#include "Session/HistoryFiller.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>

#include "Core/Async.h"
#include "Core/Log.h"
#include "Entities/Message.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Net/SessionState.h"
#include "Service/Reachability.h"
#include "Service/SettingsManager.h"
#include "Store/AccountStore.h"
#include "Store/SearchIndex.h"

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

// The service's word that the chat is not (or no longer) the user's.
bool gone(const Response& response) {
    return response.statusCode() == Response::notFound || response.statusCode() == Response::notAllowed;
}

// An answer that cannot be used (not JSON, cut off) is a failed one: the
// filler goes on.
Task<Response> sendCaught(Request request) {
    try {
        co_return co_await request.send();
    } catch (const std::exception& e) {
        debugLog(std::string("history: answer not usable: ") + e.what());
        co_return Response();
    }
}

void keptForgotten(GObject*, GAsyncResult* result, gpointer) {
    std::string error;
    if (!store::writeHistoryPageFinish(result, error)) debugLog("history: messages of a chat gone kept: " + error);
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
    stop();
    LocalStore* store = accountStore();
    if (!store) return;
    positions_ = store::readHistoryPositions(store->path());
    chats_.clear();
    for (const auto& [id, key] : store->keys(StoreKind::chats)) chats_[id] = key;
    listed_.clear();
    listAfter_.reset();
    listRead_ = false;
    newer_.clear();
    skipped_.clear();
    finished_ = false;
    requestsSent_ = 0;
    options_ = options;
    if (!removed_.connected())
        removed_ = ChatManager::instance().removed().connect([this](std::int64_t chatId) { forget(chatId); });
    alive_ = std::make_shared<bool>(true);
    spawn(run(alive_, options));
}

void HistoryFiller::forget(std::int64_t chatId) {
    chats_.erase(chatId);
    positions_.erase(chatId);
    std::erase(newer_, chatId);
    if (writing_ == chatId) goneWhileWriting_.insert(chatId);
}

bool HistoryFiller::listKnown() const {
    return listRead_ || ChatManager::instance().listComplete();
}

void HistoryFiller::sending(std::int64_t chatId) {
    ++requestsSent_;
    if (onRequest) onRequest(chatId);
    // Taken last: whoever saw the request leave saw it no later than this.
    lastRequestMs_ = monotonicMs();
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

std::optional<std::int64_t> HistoryFiller::nextChat() const {
    // The list's order: the chats with the newest messages first, where the
    // chat store's own are as it has them now.
    auto& chatStore = ChatManager::instance();
    std::map<std::int64_t, std::int64_t> keys = chats_;
    for (const ChatPtr& chat : chatStore.entities())
        if (chat && chat->id() > 0) keys[chat->id()] = chatStore.cacheKey(*chat);
    std::optional<std::pair<std::int64_t, std::int64_t>> first;  // (key, id)
    for (const auto& [id, key] : keys) {
        if (id <= 0 || skipped_.count(id)) continue;
        auto it = positions_.find(id);
        if (it != positions_.end() && it->second.complete) continue;
        if (!first || std::pair(key, -id) < std::pair(first->first, -first->second)) first = std::pair(key, id);
    }
    if (!first) return std::nullopt;
    return first->second;
}

Task<void> HistoryFiller::readListPage(std::shared_ptr<bool> alive, Options options) {
    const auto& own = UserManager::instance().ownUser();
    if (!own) co_return;
    const int limit = std::max(1, options.chatsPerListPage);
    Request request(Endpoints::userConversations(own->id()), RequestMethod::get, SessionState::sid());
    request.setParam("typeIn", "1,2");
    request.setParam("useChatSortDate", "1");
    if (listAfter_) {
        request.setParam("olderThanTimestamp", timestampParam(listAfter_->first));
        request.setParam("olderThanID", std::to_string(listAfter_->second));
    }
    request.setParam("limit", std::to_string(limit));
    sending(0);
    Response response = co_await sendCaught(std::move(request));
    if (!*alive) co_return;
    const auto* page = response.success() ? response.getElement("conversations") : nullptr;
    if (!page || !page->is_array()) {
        // Asked again after the spacing; the service's reachability pauses us anyway.
        debugLog("history: page of the chat list not read (" + std::to_string(response.statusCode()) + ")");
        co_return;
    }
    auto& chatStore = ChatManager::instance();
    LocalStore* store = accountStore();
    for (const ChatPtr& chat : chatStore.keepListPage(*page)) {
        chats_[chat->id()] = chatStore.cacheKey(*chat);
        listed_.insert(chat->id());
        if (auto stamp = chat->sortTimestamp()) listAfter_ = std::pair(*stamp, chat->id());
        // What the store keeps of a chat the chat store does not follow may
        // have fallen behind its last message (new ones, or the last one
        // deleted) while the client was away.
        if (!store || chatStore.getById(chat->id())) continue;
        if (auto kept = store->newestMessage(chat->id());
            kept && (!chat->lastMessage || kept->id != chat->lastMessage->id()))
            newer_.push_back(chat->id());
    }
    if (static_cast<int>(page->size()) < limit) {
        listRead_ = true;
        if (store) store->setMark(store::kWholeChatListMark, "1");
        // The chats known that no page named (gone, or moved up while the
        // list was paged): read whether they are still the user's.
        std::set<std::int64_t> unnamed;
        for (const auto& [id, key] : chats_) unnamed.insert(id);
        for (const auto& [id, position] : positions_) unnamed.insert(id);
        if (store)
            for (const auto& kept : store->searchedChats()) unnamed.insert(kept.chatId);
        for (std::int64_t id : unnamed)
            if (!listed_.count(id) && !chatStore.getById(id) &&
                std::find(newer_.begin(), newer_.end(), id) == newer_.end())
                newer_.push_back(id);
        debugLog("history: chat list read, " + std::to_string(listed_.size()) + " chats");
    }
    progressed_.emit();
}

Task<void> HistoryFiller::run(std::shared_ptr<bool> alive, Options options) {
    const std::int64_t spacing = spacingMs(options.requestsPerMinute);
    if (options.startDelayMs > 0) {
        pauseReason_ = "starting";
        co_await sleep(static_cast<unsigned>(options.startDelayMs));
    }
    while (*alive) {
        if (auto reason = whyPaused(options)) {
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
        LocalStore* localStore = accountStore();
        if (!localStore) break;
        if (!listKnown()) {
            co_await readListPage(alive, options);
            continue;
        }
        if (!newer_.empty()) {
            const std::int64_t chatId = newer_.front();
            newer_.pop_front();
            sending(chatId);
            Response response;
            try {
                response = co_await MessageManager::instance().syncChat(chatId);
            } catch (const std::exception& e) {
                debugLog(std::string("history: answer not usable: ") + e.what());
            }
            if (!*alive) co_return;
            if (!response.success() && !gone(response)) {
                debugLog("history: newer messages of chat " + std::to_string(chatId) + " not read (" +
                         std::to_string(response.statusCode()) + ")");
                skipped_.insert(chatId);
            }
            progressed_.emit();
            continue;
        }
        std::optional<std::int64_t> chatId = nextChat();
        if (!chatId) {
            finished_ = true;
            debugLog("history: every chat read to its beginning");
            progressed_.emit();
            break;
        }
        co_await readOlder(alive, options, *chatId);
    }
}

Task<void> HistoryFiller::readOlder(std::shared_ptr<bool> alive, Options options, std::int64_t chatId) {
    store::HistoryPosition position = positions_[chatId];
    Request request(Endpoints::conversationMessages(chatId), RequestMethod::get, SessionState::sid());
    request.setParam("orderByMessageDate", "1");
    if (position.oldest) {
        request.setParam("olderThanTimestamp", timestampParam(*position.oldest));
        if (position.oldestId) request.setParam("olderThanID", std::to_string(*position.oldestId));
    }
    request.setParam("limit", "20");
    sending(chatId);
    Response response = co_await sendCaught(std::move(request));
    if (!*alive) co_return;
    if (gone(response)) {
        debugLog("history: chat " + std::to_string(chatId) + " can no longer be read: it is gone");
        ChatManager::instance().removeChat(chatId);
        co_return;
    }
    const auto* messages = response.success() ? response.getElement("messages") : nullptr;
    if (!messages || !messages->is_array()) {
        // A failed answer: that chat is skipped for this run; the service's
        // reachability pauses us anyway.
        debugLog("history: page of chat " + std::to_string(chatId) + " not read (" +
                 std::to_string(response.statusCode()) + ")");
        if (response.statusCode() > 0) skipped_.insert(chatId);
        co_return;
    }
    store::HistoryPage page;
    page.chatId = chatId;
    page.position = position;
    for (const auto& item : *messages) {
        try {
            Message message(item);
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
    page.position.complete =
        messages->empty() || (page.position.oldest == position.oldest && page.position.oldestId == position.oldestId);
    positions_[chatId] = page.position;
    const std::string path = accountStore() ? accountStore()->path() : std::string();
    if (path.empty()) co_return;
    writing_ = chatId;
    AsyncResult written = co_await gio([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        store::writeHistoryPage(path, std::move(page), options.budgetBytes, cancellable, callback, data);
    });
    writing_.reset();
    // Gone while its page was written: what the page put back goes again.
    if (goneWhileWriting_.erase(chatId)) {
        store::forgetChats(path, {chatId}, nullptr, &keptForgotten, nullptr);
        positions_.erase(chatId);
    }
    std::string error;
    if (!store::writeHistoryPageFinish(written.get(), error))
        debugLog("history: page not kept: " + error);
    else if (*alive)
        progressed_.emit();
}

}  // namespace korvel
