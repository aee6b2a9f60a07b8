#include "EntityManagers/MessageManager.h"

#include <glib.h>

#include <algorithm>
#include <unordered_set>

#include "Core/Async.h"
#include "Core/Log.h"
#include "EntityManagers/ChatAlerts.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Net/SessionState.h"
#include "Service/NotifierManager.h"
#include "Store/AccountStore.h"

namespace korvel {

MessageManager& MessageManager::instance() {
    static MessageManager* manager = new MessageManager();
    return *manager;
}

Task<Response> MessageManager::fetchMessages(std::int64_t chatId, FetchOptions options) {
    Request request(Endpoints::conversationMessages(chatId), RequestMethod::get, SessionState::sid());
    request.setParam("orderByMessageDate", "1");
    request.setParam("includeUsersLastOnline", "1");
    if (!options.newerThanTimestamp) {
        if (options.olderThanTimestamp) {
            request.setParam("olderThanTimestamp", options.olderThanTimestamp);
            if (options.olderThanId) request.setParam("olderThanID", std::to_string(*options.olderThanId));
        }
        request.setParam("limit", "20");
    } else {
        request.setParam("newerThanTimestamp", options.newerThanTimestamp);
        if (options.newerThanId) request.setParam("newerThanID", std::to_string(*options.newerThanId));
        request.setParam("includeReplies", "1");
        request.setParam("includeDeleted", "1");
    }
    const auto epoch = SessionState::epoch();
    Response response = co_await request.send();
    if (epoch != SessionState::epoch()) co_return Response();  // another account's data by now
    const auto* messages = response.success() ? response.getElement("messages") : nullptr;
    if (!messages) co_return response;

    ChatPtr chat = ChatManager::instance().getById(chatId);
    std::int64_t lastId = chat && chat->lastMessage ? chat->lastMessage->id() : 0;
    if (messages->is_array()) {
        std::vector<StoredRow> rows;
        std::vector<std::int64_t> deleted;
        for (const auto& item : *messages) {
            MessagePtr message = parseMessage(chatId, item);
            if (chat && message && message->id() > lastId && !message->replyToID) chat->updateLastMessage(message);
            if (!message) continue;
            if (message->isDeleted())
                deleted.push_back(message->id());
            else
                rows.push_back({message->id(), message->sentTimestamp.value_or(0), item.dump()});
        }
        // One page, one write: the chat's cache for the next start.
        if (LocalStore* store = accountStore()) {
            store->putMessages(chatId, rows);
            if (!deleted.empty()) store->deleteMessages(chatId, deleted);
        }
        // A page of older messages holds nothing new.
        if (!options.olderThanTimestamp) ChatAlerts::instance().checkMessages(chatId, *messages);
    }
    if (const auto* online = response.getElement("usersLastOnline")) {
        try {
            if (!online->is_object()) throw json::DecodeError("\"usersLastOnline\" is not an object");
            for (const auto& [key, value] : online->items()) {
                auto userId = json::parseDecimal(key);
                if (!userId) throw json::DecodeError("user id \"" + key + "\" is not a number");
                auto user = UserManager::instance().getById(*userId);
                if (!user || value.is_null()) continue;
                if (!json::isInt(value)) throw json::DecodeError("last-online time is not an integer");
                user->lastOnline = DateTime::fromSeconds(value.get<std::int64_t>());
            }
        } catch (const std::exception& e) {
            debugLog(std::string("last-online times cut short: ") + e.what());
        }
    }
    applyOrderChanges(chatId);
    NotifierManager::instance().notifyListeners(NotifierEvent::chatMessagesUpdated, {chatId});
    co_return response;
}

Task<Response> MessageManager::postMessage(std::int64_t chatId, std::string text, PostOptions options) {
    Request request(Endpoints::conversationMessages(chatId), RequestMethod::post, SessionState::sid());
    request.setParam("text", text);
    if (options.quoteId && *options.quoteId > 0) request.setParam("quoteID", std::to_string(*options.quoteId));
    if (options.replyToId && *options.replyToId > 0) request.setParam("replyToID", std::to_string(*options.replyToId));
    if (options.filenames && options.filesData && options.filenames->size() == options.filesData->size()) {
        for (std::size_t i = 0; i < options.filenames->size(); ++i) {
            const std::string prefix = "attachments[" + std::to_string(i) + "]";
            request.setParam(prefix + "[filename]", (*options.filenames)[i]);
            const std::string& bytes = (*options.filesData)[i];
            gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
            request.setParam(prefix + "[data]", std::string(encoded));
            g_free(encoded);
        }
    }
    request.setUploadProgress(std::move(options.uploadProgress));
    request.setAbort(options.abort.value_or(nullptr));
    co_return co_await request.send();
}

MessagePtr MessageManager::parseMessage(std::int64_t chatId, const nlohmann::json& map) {
    try {
        auto message = std::make_shared<Message>(map);
        // A reply goes into reactions_ under the id it answers, whether or not that message is
        // loaded, and stays out of the chat's map and order. A known reply id is replaced in place
        // and so keeps its position.
        if (message->replyToID) {
            auto& reactions = reactions_[*message->replyToID];
            auto it = std::find_if(reactions.begin(), reactions.end(),
                                   [&](const auto& entry) { return entry.first == message->id(); });
            if (message->isDeleted()) {
                if (it != reactions.end()) reactions.erase(it);
            } else if (it != reactions.end()) {
                it->second = message;
            } else {
                reactions.emplace_back(message->id(), message);
            }
        } else {
            auto& messages = chatMessages_[chatId];
            auto stored = messages.find(message->id());
            // Changes are noted only while an order is cached; otherwise the next
            // getAllMessagesOrdered sorts the whole map anyway. A replaced message is noted as
            // removed and as added, so the old object leaves the order before the new one is
            // merged in.
            OrderChanges* changes = orderedMessages_.count(chatId) ? &orderChanges_[chatId] : nullptr;
            if (stored != messages.end() && changes) changes->removed.push_back(message->id());
            if (message->isDeleted()) {
                if (stored != messages.end()) messages.erase(stored);
            } else {
                messages[message->id()] = message;
                if (changes) changes->added.push_back(message);
            }
        }
        // Each nested reply takes the same path as a message of its own. The inner call catches
        // its own decoding errors, so one unreadable reply does not stop the ones after it.
        if (const auto* replies = json::member(map, "replies")) {
            if (!replies->is_array()) throw json::DecodeError("\"replies\" is not a list");
            for (const auto& reply : *replies) parseMessage(chatId, reply);
        }
        return message;
    } catch (const std::exception& e) {
        debugLog(std::string("message skipped: ") + e.what());
        return nullptr;
    }
}

// Both the sort and the merge rely on this one order. Later times come first, equal times fall
// back to the larger id, and messages without a time come last: time 50 id 3, time 50 id 2, then
// id 9 without a time.
bool MessageManager::displayOrderBefore(const Message& a, const Message& b) {
    if (a.id() == b.id()) return false;
    if (a.sentTimestamp && b.sentTimestamp) {
        if (*a.sentTimestamp != *b.sentTimestamp) return *a.sentTimestamp > *b.sentTimestamp;
        return a.id() > b.id();
    }
    if (a.sentTimestamp) return true;
    if (b.sentTimestamp) return false;
    return a.id() > b.id();
}

void MessageManager::applyOrderChanges(std::int64_t chatId) {
    auto changes = orderChanges_.find(chatId);
    if (changes == orderChanges_.end()) return;
    // Taken out of the map before anything else, so the noted changes are used up even if no order
    // is cached.
    OrderChanges pending = std::move(changes->second);
    orderChanges_.erase(changes);
    auto cached = orderedMessages_.find(chatId);
    if (cached == orderedMessages_.end()) return;
    auto& order = cached->second;
    // For times that rise with the ids: an order of 9, 7, 5 and an answer that replaces 7 and
    // brings 10 first shrinks to 9, 5; the added 10 and new 7 are then merged to give 10, 9, 7, 5.
    if (!pending.removed.empty()) {
        std::unordered_set<std::int64_t> gone(pending.removed.begin(), pending.removed.end());
        std::erase_if(order, [&](const MessagePtr& m) { return gone.count(m->id()) > 0; });
    }
    // Only what the store still holds in this very version: a message added
    // and then replaced or deleted within the batch counts once or not at all.
    const auto& messages = chatMessages_[chatId];
    std::erase_if(pending.added, [&](const MessagePtr& m) {
        auto it = messages.find(m->id());
        return it == messages.end() || it->second != m;
    });
    auto byDisplayOrder = [](const MessagePtr& a, const MessagePtr& b) { return displayOrderBefore(*a, *b); };
    std::sort(pending.added.begin(), pending.added.end(), byDisplayOrder);
    // inplace_merge needs both halves sorted, which they are here. The border is kept as a count
    // because the insert may move the vector's storage and invalidate iterators.
    auto middle = static_cast<std::ptrdiff_t>(order.size());
    order.insert(order.end(), pending.added.begin(), pending.added.end());
    std::inplace_merge(order.begin(), order.begin() + middle, order.end(), byDisplayOrder);
}

void MessageManager::restoreFromLocalStore(std::int64_t chatId) {
    // The insert marks the chat before anything is read, so a missing store is not asked again
    // until clearAll. A chat with messages in memory is left alone, since kept copies could be
    // older and would replace them.
    if (!restoredChats_.insert(chatId).second || chatMessages_.count(chatId)) return;
    LocalStore* store = accountStore();
    if (!store) return;
    for (const std::string& text : store->messages(chatId, kRestoredMessages)) {
        try {
            parseMessage(chatId, nlohmann::json::parse(text));
        } catch (const std::exception& e) {
            debugLog(std::string("cached message skipped: ") + e.what());
        }
    }
}

const std::vector<MessagePtr>& MessageManager::getAllMessagesOrdered(std::int64_t chatId) {
    auto cached = orderedMessages_.find(chatId);
    if (cached != orderedMessages_.end()) return cached->second;
    // A chat first read in this process starts from what the last one kept.
    restoreFromLocalStore(chatId);
    // The sort below takes in the whole map, so changes noted earlier must not be merged a second
    // time.
    orderChanges_.erase(chatId);
    std::vector<MessagePtr> ordered;
    if (auto it = chatMessages_.find(chatId); it != chatMessages_.end()) {
        ordered.reserve(it->second.size());
        for (const auto& [id, m] : it->second) ordered.push_back(m);
        std::sort(ordered.begin(), ordered.end(),
                  [](const MessagePtr& a, const MessagePtr& b) { return displayOrderBefore(*a, *b); });
    }
    // The caller gets a reference to the cached vector. It survives orders being added for other
    // chats, because unordered_map leaves its elements in place, but not clearAll.
    return orderedMessages_[chatId] = std::move(ordered);
}

MessagePtr MessageManager::getMessage(std::int64_t chatId, std::optional<std::int64_t> messageId) const {
    if (!messageId) return nullptr;
    auto chat = chatMessages_.find(chatId);
    if (chat == chatMessages_.end()) return nullptr;
    auto it = chat->second.find(*messageId);
    return it == chat->second.end() ? nullptr : it->second;
}

const MessageManager::ReactionMap& MessageManager::getReactions(std::int64_t messageId) {
    // An unknown id gets an empty list of its own, so there is always something to refer to; this
    // is why the method is not const.
    return reactions_[messageId];
}

std::string MessageManager::getMessageDraft(std::int64_t chatId) const {
    auto it = drafts_.find(chatId);
    return it == drafts_.end() ? "" : it->second;
}

namespace {
// What a quote bar needs of a message, as a message element: restored, it
// shows the same author and text even when the message itself is long gone
// from the cache.
std::string quoteJson(const Message& quoted) {
    return nlohmann::json{{"id", quoted.id()}, {"senderID", quoted.senderID}, {"text", quoted.mainText()}}.dump();
}
}  // namespace

void MessageManager::setMessageDraft(std::int64_t chatId, std::optional<std::string> text, MessagePtr quoted) {
    std::string newText = text.value_or("");
    MessagePtr oldQuote = getMessageDraftQuote(chatId);
    // Compared before the maps are changed, while the old draft can still be read. Quotes count as
    // equal by id alone.
    bool unchanged =
        newText == getMessageDraft(chatId) && (oldQuote ? quoted && quoted->id() == oldQuote->id() : !quoted);
    if (newText.empty())
        drafts_.erase(chatId);
    else
        drafts_[chatId] = newText;
    if (quoted)
        draftQuotes_[chatId] = quoted;
    else
        draftQuotes_.erase(chatId);
    // Earlier failed writes go first: the disk may have room again.
    retryDraftWrites();
    if (unchanged) return;
    // Only the chat id is remembered after a failure, not the text: a retry writes whatever draft
    // memory holds by then, so the latest one wins.
    if (!writeDraft(chatId)) {
        unwrittenDrafts_.insert(chatId);
        if (!draftRetry_) draftRetry_ = g_timeout_add_seconds(60, &MessageManager::onDraftRetry, this);
    }
}

bool MessageManager::writeDraft(std::int64_t chatId) {
    LocalStore* store = accountStore();
    if (!store) return true;  // working without a store: memory only
    MessagePtr quoted = getMessageDraftQuote(chatId);
    return store->setDraft(chatId, getMessageDraft(chatId),
                           quoted ? std::optional<std::string>(quoteJson(*quoted)) : std::nullopt);
}

void MessageManager::retryDraftWrites() {
    // A write that succeeds, or finds no store, takes its chat out of the set; what remains failed
    // again. The timer is kept only as long as something remains.
    std::erase_if(unwrittenDrafts_, [this](std::int64_t chatId) { return writeDraft(chatId); });
    if (unwrittenDrafts_.empty()) {
        if (draftRetry_) g_source_remove(std::exchange(draftRetry_, 0));
    } else if (!draftRetry_) {
        draftRetry_ = g_timeout_add_seconds(60, &MessageManager::onDraftRetry, this);
    }
}

gboolean MessageManager::onDraftRetry(gpointer self) {
    auto* manager = static_cast<MessageManager*>(self);
    // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first. Otherwise
    // retryDraftWrites would remove the source itself when all is written, or take it for a
    // running timer and start no new one.
    manager->draftRetry_ = 0;
    manager->retryDraftWrites();
    return G_SOURCE_REMOVE;
}

void MessageManager::writeDraftsAgain() {
    for (const auto& [chatId, text] : drafts_) unwrittenDrafts_.insert(chatId);
    for (const auto& [chatId, quote] : draftQuotes_) unwrittenDrafts_.insert(chatId);
    // The fresh file was given the old one's drafts as last written; one
    // cleared since (sent, or a write that failed) is cleared there too.
    if (LocalStore* store = accountStore())
        for (const StoredDraft& draft : store->drafts()) unwrittenDrafts_.insert(draft.chatId);
    retryDraftWrites();
}

std::size_t MessageManager::draftCount() const {
    std::size_t count = drafts_.size();
    for (const auto& [chatId, quote] : draftQuotes_) count += drafts_.count(chatId) ? 0 : 1;
    return count;
}

MessagePtr MessageManager::getMessageDraftQuote(std::int64_t chatId) const {
    auto it = draftQuotes_.find(chatId);
    return it == draftQuotes_.end() ? nullptr : it->second;
}

void MessageManager::loadDrafts() {
    clearDrafts();
    LocalStore* store = accountStore();
    if (!store) return;
    for (const auto& draft : store->drafts()) {
        if (!draft.text.empty()) drafts_[draft.chatId] = draft.text;
        if (!draft.quotedMessage) continue;
        // A quote that cannot be read is left out while the draft's text, stored above, stays.
        try {
            draftQuotes_[draft.chatId] = std::make_shared<Message>(nlohmann::json::parse(*draft.quotedMessage));
        } catch (const std::exception& e) {
            debugLog(std::string("quote of a draft not read: ") + e.what());
        }
    }
}

void MessageManager::clearDrafts() {
    drafts_.clear();
    draftQuotes_.clear();
    // Ids left here would outlive their drafts: the next retry would find no text and no quote for
    // them and write empty drafts into whichever store is open then.
    unwrittenDrafts_.clear();
    if (draftRetry_) g_source_remove(std::exchange(draftRetry_, 0));
}

void MessageManager::insertSentMessage(std::int64_t chatId, MessagePtr message) {
    if (!message) return;
    // This call loads the kept messages and builds the order if there is none yet. It returns the
    // cached vector itself, so the cast edits the cache and not a copy.
    auto& ordered = const_cast<std::vector<MessagePtr>&>(getAllMessagesOrdered(chatId));
    auto& byId = chatMessages_[chatId];
    // A fetch may have brought the message first; inserting it again would show it twice.
    if (byId.count(message->id())) return;
    // The map has to take it along with the order: when a fetch brings the same id, parseMessage
    // finds it here and has this object replaced instead of listing a second one.
    byId[message->id()] = message;
    ordered.insert(ordered.begin(), message);
}

void MessageManager::addStoredMessages(std::int64_t chatId, const std::vector<std::string>& texts) {
    // The chat's own kept messages first, so the older ones join its order.
    getAllMessagesOrdered(chatId);
    for (const std::string& text : texts) {
        try {
            parseMessage(chatId, nlohmann::json::parse(text));
        } catch (const std::exception& e) {
            debugLog(std::string("cached message skipped: ") + e.what());
        }
    }
    // The order was cached at the start, so the loop has only noted its additions.
    applyOrderChanges(chatId);
}

void MessageManager::clearAll() {
    restoredChats_.clear();
    chatMessages_.clear();
    orderedMessages_.clear();
    orderChanges_.clear();
    reactions_.clear();
    syncQueue_.clear();
    syncFailed_.clear();
}

void MessageManager::forgetChat(std::int64_t chatId) {
    restoredChats_.insert(chatId);
    chatMessages_.erase(chatId);
    orderedMessages_.erase(chatId);
    orderChanges_.erase(chatId);
    std::erase_if(syncQueue_, [&](const auto& queued) { return queued.first == chatId; });
    syncFailed_.erase(chatId);
}

void MessageManager::syncChats(const std::vector<std::pair<std::int64_t, bool>>& chats) {
    auto queue = [this](std::int64_t chatId, bool open) {
        for (auto& queued : syncQueue_)
            if (queued.first == chatId) {
                queued.second = queued.second || open;
                return;
            }
        syncQueue_.emplace_back(chatId, open);
    };
    for (std::int64_t chatId : std::exchange(syncFailed_, {})) queue(chatId, false);
    for (const auto& [chatId, open] : chats) queue(chatId, open);
    if (!syncing_ && !syncQueue_.empty()) spawn(runSyncs());
}

Task<void> MessageManager::runSyncs() {
    syncing_ = true;
    const auto epoch = SessionState::epoch();
    while (!syncQueue_.empty() && epoch == SessionState::epoch()) {
        const auto [chatId, open] = syncQueue_.front();
        syncQueue_.pop_front();
        Response response;
        try {
            if (open && EntityManager::instance().currentChatId == chatId) {
                // The screen's messages follow: from its newest one on.
                const auto& shown = getAllMessagesOrdered(chatId);
                FetchOptions options;
                if (!shown.empty()) {
                    options.newerThanId = shown.front()->id();
                    options.newerThanTimestamp = std::to_string(shown.front()->sentTimestamp.value_or(0));
                }
                response = co_await fetchMessages(chatId, std::move(options));
            } else {
                response = co_await syncChat(chatId);
            }
        } catch (const std::exception& e) {
            debugLog(std::string("chat changes not read: ") + e.what());
        }
        if (epoch != SessionState::epoch()) break;
        if (!response.success() && !ChatManager::instance().wasRemoved(chatId)) syncFailed_.insert(chatId);
    }
    syncing_ = false;
}

Task<Response> MessageManager::syncChat(std::int64_t chatId) {
    LocalStore* store = accountStore();
    if (!store) co_return Response();
    auto newest = store->newestMessage(chatId);
    Request request(Endpoints::conversationMessages(chatId), RequestMethod::get, SessionState::sid());
    request.setParam("orderByMessageDate", "1");
    if (newest) {
        // Since the newest kept message, with what was deleted since.
        request.setParam("newerThanTimestamp", std::to_string(newest->sent));
        request.setParam("newerThanID", std::to_string(newest->id));
        request.setParam("includeReplies", "1");
        request.setParam("includeDeleted", "1");
    } else {
        request.setParam("limit", "20");
    }
    const auto epoch = SessionState::epoch();
    Response response = co_await request.send();
    if (epoch != SessionState::epoch()) co_return Response();
    if (response.statusCode() == Response::notFound || response.statusCode() == Response::notAllowed) {
        debugLog("chat " + std::to_string(chatId) + " can no longer be read: it is gone");
        ChatManager::instance().removeChat(chatId);
        co_return response;
    }
    const auto* messages = response.success() ? response.getElement("messages") : nullptr;
    if (!messages || !messages->is_array() || ChatManager::instance().wasRemoved(chatId)) co_return response;
    std::vector<StoredRow> rows;
    std::vector<std::int64_t> deleted;
    for (const auto& item : *messages) {
        try {
            Message message(item);
            if (message.isDeleted())
                deleted.push_back(message.id());
            else
                rows.push_back({message.id(), message.sentTimestamp.value_or(0), item.dump()});
        } catch (const std::exception& e) {
            debugLog(std::string("message skipped: ") + e.what());
        }
    }
    if (LocalStore* now = accountStore(); now == store && (!rows.empty() || !deleted.empty()))
        store->keepMessages(chatId, rows, deleted);
    ChatAlerts::instance().checkMessages(chatId, *messages);
    co_return response;
}

}  // namespace korvel
