#include "EntityManagers/ChatManager.h"

#include <glib.h>

#include <unordered_set>

#include "Core/Log.h"
#include "Core/PlainText.h"
#include "EntityManagers/ChatAlerts.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Net/SessionState.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Store/AccountStore.h"
#include "Store/HistoryStore.h"
#include "Store/SearchIndex.h"

namespace korvel {

namespace {

// Empty until the own user is known. The operations below use that as their guard and send nothing
// without it.
std::optional<std::int64_t> ownId() {
    const auto& own = UserManager::instance().ownUser();
    return own ? std::optional<std::int64_t>(own->id()) : std::nullopt;
}

constexpr std::size_t kChatPage = 20;

void publishChats() {
    NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
}

// An answer that arrives after another account's data took over is dropped.
Task<Response> sendChecked(Request request) {
    // Read before the co_await, because EntityManager::clearAll can begin a new epoch while the
    // request is away.
    const auto epoch = SessionState::epoch();
    Response response = co_await request.send();
    if (epoch != SessionState::epoch()) co_return Response();
    co_return response;
}

// Sends through the login layer, which logs in again once after an expired session.
Task<Response> sendWithRelogin(std::function<Request()> build) {
    // The request is built inside the call, not handed over ready-made, so a second try after a
    // login reads the session id valid by then. The epoch check spans both tries.
    const auto epoch = SessionState::epoch();
    // Started in its own statement: GCC 12 destroys a lambda with non-trivial
    // captures twice when it is a temporary inside the co_await expression.
    SessionState::Call call = [build]() -> Task<Response> { co_return co_await build().send(); };
    Task<Response> sending = SessionState::loginIfFailed(std::move(call));
    Response response = co_await std::move(sending);
    if (epoch != SessionState::epoch()) co_return Response();
    co_return response;
}

// The stored row keeps only what is shown of the last message (its start),
// as the decoded chat does: a start reads it back for the first frame.
bool longLastMessage(const nlohmann::json& item) {
    if (!item.is_object()) return false;
    auto last = item.find("lastMessage");
    if (last == item.end() || !last->is_object()) return false;
    auto text = last->find("text");
    // The size is in bytes and the limit itself still passes: a text of exactly kPreviewChars
    // bytes is stored as it came.
    return text != last->end() && text->is_string() && text->get_ref<const std::string&>().size() > kPreviewChars;
}

std::optional<std::int64_t> idOf(const nlohmann::json& item) {
    if (!item.is_object()) return std::nullopt;
    auto id = item.find("id");
    if (id == item.end() || !json::isInt(*id)) return std::nullopt;
    return id->get<std::int64_t>();
}

// Drops what the store keeps of the chats, off the main loop.
void forgetKept(std::vector<std::int64_t> chatIds) {
    LocalStore* store = accountStore();
    if (!store || chatIds.empty()) return;
    store::forgetChats(
        store->path(), std::move(chatIds), nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            std::string error;
            if (!store::writeHistoryPageFinish(result, error)) debugLog("chats gone, their messages kept: " + error);
        },
        nullptr);
}

}  // namespace

// The JSON is copied only when its text has to be shortened; the caller's item is never changed.
void ChatManager::cacheChat(const Chat& chat, const nlohmann::json& item) const {
    if (!longLastMessage(item)) return cacheRow(chat, item);
    nlohmann::json shortened = item;
    auto& text = shortened["lastMessage"]["text"];
    text = previewCut(text.get<std::string>());
    cacheRow(chat, shortened);
}

ChatManager& ChatManager::instance() {
    static ChatManager* manager = new ChatManager();
    return *manager;
}

Task<Response> ChatManager::fetchChats(FetchOptions options) {
    auto me = ownId();
    if (!me) co_return Response();
    Request request(Endpoints::userConversations(*me), RequestMethod::get, SessionState::sid());
    request.setParam("typeIn", "1,2");
    request.setParam("useChatSortDate", "1");
    bool update = options.updatesOnly && lastFetchedTimestamp;
    // A page of older chats says nothing about changes since the mark: moving
    // the mark on it would hide a change made before the page was asked for.
    bool page = !update && (options.olderThanId || options.olderThanTimestamp);
    if (update) {
        request.setParam("includeNotificationChange", "1");
        request.setParam("newerThanTimestamp", lastFetchedTimestamp);
    }
    std::size_t limit = options.limit.value_or(kChatPage);
    // A first page reaches the last cached row: one answer confirms or
    // removes them all, and the badge counts no row the service dropped.
    if (!update && !page)
        if (auto unconfirmed = unconfirmedPage(); unconfirmed && !unconfirmed->after)
            limit = std::max(limit, unconfirmed->rows);
    if (page && options.olderThanId && !options.limit) {
        // After cached rows not confirmed yet, the page starts above them, so
        // its answer confirms or removes them too.
        if (auto resume = resumeBefore(*options.olderThanId)) {
            options.olderThanId = resume->after ? std::optional(resume->after->id()) : std::nullopt;
            options.olderThanTimestamp.reset();
            if (resume->after && resume->after->sortTimestamp())
                options.olderThanTimestamp = std::to_string(*resume->after->sortTimestamp());
            limit += resume->skipped;
        }
    }
    if (!update) {
        if (options.olderThanTimestamp) {
            request.setParam("olderThanTimestamp", options.olderThanTimestamp);
            if (options.olderThanId) request.setParam("olderThanID", std::to_string(*options.olderThanId));
        }
        request.setParam("limit", std::to_string(limit));
    }
    // What was sent after the mark is new to the user.
    const std::int64_t since = update ? std::int64_t(g_ascii_strtod(lastFetchedTimestamp->c_str(), nullptr)) : 0;
    Response response = co_await sendChecked(request);
    const auto* chats = response.success() ? response.getElement("conversations") : nullptr;
    if (chats) {
        listcache::Batch batch;
        if (!page) {
            lastFetchedTimestamp = response.getRequestTimestamp();
            listcache::mark(listcache::chatsFetchedMark, lastFetchedTimestamp);
        }
        std::unordered_set<std::int64_t> answered;
        std::optional<std::int64_t> lastKey;
        std::optional<std::int64_t> lastSortTimestamp;
        if (chats->is_array())
            for (const auto& item : *chats) {
                auto id = idOf(item);
                ChatPtr before = id ? getById(*id) : nullptr;
                if (auto chat = parseChat(item, options.notificationItems)) {
                    cacheChat(*chat, item);
                    answered.insert(chat->id());
                    removedChats_.erase(chat->id());
                    lastKey = cacheKey(*chat);
                    lastSortTimestamp = chat->sortTimestamp();
                    noteChange(before, *chat, update);
                    if (update && chat->lastMessage &&
                        (!before || !before->lastMessage || before->lastMessage->id() != chat->lastMessage->id()))
                        ChatAlerts::instance().noteNewMessages(*chat, since);
                }
            }
        // A first page or a page of older chats speaks for its whole span of
        // the list, to the end when it came short; changes speak for nothing.
        std::optional<listcache::Span> span;
        if (!update) {
            span.emplace();
            if (options.olderThanTimestamp)
                span->after = listcache::newestFirstKey(
                    g_ascii_strtoll(options.olderThanTimestamp->c_str(), nullptr, 10), options.olderThanId.value_or(0));
            if (chats->is_array() && chats->size() >= limit) span->before = lastKey.value_or(span->after);
        }
        const bool firstPage = !update && !page;
        std::vector<std::int64_t> held;
        if (firstPage)
            for (const auto& chat : entities()) held.push_back(chat->id());
        settleCached(answered, span);
        if (firstPage) {
            const bool wholeList = chats->is_array() && chats->size() < limit;
            // The cached rows this page settled away are gone on the service.
            for (std::int64_t id : held)
                if (!getById(id) && !answered.count(id)) removeChat(id);
            auto answeredAt = json::parseDecimal(response.getRequestTimestamp().value_or(""));
            removeChatsNotInFirstPage(answered, wholeList, lastSortTimestamp, answeredAt);
            listComplete_ = wholeList;
            if (LocalStore* store = accountStore(); store && wholeList) store->setMark(store::kWholeChatListMark, "1");
        }
        updateUnreadChats();
        publishChats();
    }
    if (!toSync_.empty()) {
        std::vector<std::pair<std::int64_t, bool>> sync;
        for (const Sync& chat : std::exchange(toSync_, {})) sync.emplace_back(chat.chatId, chat.openChat);
        MessageManager::instance().syncChats(sync);
    }
    if (chats && !page && !confirming_ && hasUnconfirmed()) co_await confirmCached();
    co_return response;
}

void ChatManager::noteChange(const ChatPtr& before, const Chat& chat, bool change) {
    LocalStore* store = accountStore();
    if (!store) return;
    const std::int64_t last = chat.lastMessage ? chat.lastMessage->id() : 0;
    const std::int64_t lastBefore = before && before->lastMessage ? before->lastMessage->id() : 0;
    auto kept = store->newestMessage(chat.id());
    const bool stale = kept && kept->id != last;
    // A change of a chat not in memory says it is new to the user's eyes too.
    const bool newLast = (before || change) && last != lastBefore && last != 0;
    if (!stale && !newLast && !(change && kept)) return;
    const bool open = EntityManager::instance().currentChatId == chat.id();
    // The open chat's screen reads what came after its newest message itself;
    // what it does not see (a deletion) is read here.
    if (open && last > lastBefore) return;
    for (const Sync& queued : toSync_)
        if (queued.chatId == chat.id()) return;
    toSync_.push_back({chat.id(), open});
}

void ChatManager::removeChatsNotInFirstPage(const std::unordered_set<std::int64_t>& answered, bool wholeList,
                                            std::optional<std::int64_t> lastSortTimestamp,
                                            std::optional<std::int64_t> answeredAt) {
    LocalStore* store = accountStore();
    if (!store || (!wholeList && !lastSortTimestamp)) return;
    std::vector<std::int64_t> gone;
    for (const auto& kept : store->searchedChats()) {
        if (answered.count(kept.chatId)) continue;
        // Written after the answer was made: a chat it could not know yet.
        if (!answeredAt || kept.sent > *answeredAt) continue;
        if (wholeList || kept.sent > *lastSortTimestamp) gone.push_back(kept.chatId);
    }
    for (std::int64_t id : gone) {
        debugLog("chat " + std::to_string(id) + " is gone: its messages leave the store");
        removeChat(id);
    }
}

void ChatManager::removeChat(std::int64_t chatId) {
    removeById(chatId);
    storedChats_.erase(chatId);
    removedChats_.insert(chatId);
    MessageManager::instance().forgetChat(chatId);
    forgetKept({chatId});
    removed_.emit(chatId);
}

std::vector<ChatPtr> ChatManager::keepListPage(const nlohmann::json& conversations) {
    std::vector<ChatPtr> decoded;
    if (!conversations.is_array()) return decoded;
    listcache::Batch batch;
    for (const auto& item : conversations) {
        try {
            auto chat = std::make_shared<Chat>(item);
            // A chat in memory keeps the row its own answers give it.
            if (!getById(chat->id())) cacheChat(*chat, item);
            removedChats_.erase(chat->id());
            decoded.push_back(std::move(chat));
        } catch (const std::exception& e) {
            debugLog(std::string("chat skipped: ") + e.what());
        }
    }
    return decoded;
}

ChatPtr ChatManager::storedChat(std::int64_t chatId) const {
    if (ChatPtr chat = getById(chatId)) return chat;
    if (auto it = storedChats_.find(chatId); it != storedChats_.end()) return it->second;
    const LocalStore* store = accountStore();
    auto row = store ? store->row(StoreKind::chats, chatId) : std::nullopt;
    if (!row) return nullptr;
    try {
        return storedChats_[chatId] = std::make_shared<Chat>(nlohmann::json::parse(*row));
    } catch (const std::exception& e) {
        debugLog(std::string("kept chat not decoded: ") + e.what());
        return nullptr;
    }
}

void ChatManager::clearAll() {
    AManager<Chat>::clearAll();
    toSync_.clear();
    removedChats_.clear();
    storedChats_.clear();
    listComplete_ = false;
}

Task<void> ChatManager::confirmCached() {
    confirming_ = true;
    // Each answer reaches past the last unconfirmed row unless the service
    // gained rows among them since; a few rounds settle any such case.
    for (int round = 0; round < 4; ++round) {
        // Worked out anew each round, since the fetch before it has confirmed or removed rows.
        auto unconfirmed = unconfirmedPage();
        if (!unconfirmed) break;
        // Never less than a page: 60 open rows ask for 60, 5 open rows ask for 20.
        FetchOptions options{.limit = std::max(kChatPage, unconfirmed->rows)};
        if (const auto& after = unconfirmed->after) {
            options.olderThanId = after->id();
            // A chat without a sort time gives 0 here, because fetchChats would leave out an id
            // that comes without a timestamp.
            options.olderThanTimestamp = std::to_string(after->sortTimestamp().value_or(0));
        }
        Response answer = co_await fetchChats(options);
        // The rows left over stay unconfirmed, and a later first page or update fetch takes them
        // up again.
        if (!answer.success()) break;
    }
    confirming_ = false;
}

ChatPtr ChatManager::parseChat(const nlohmann::json& jsonData, const NewItems& notificationItems) {
    try {
        auto chat = std::make_shared<Chat>(jsonData);
        if (notificationItems && chat->unreadNotificationsCount > 0) {
            bool isNew;
            if (auto stored = getById(chat->id()))
                isNew =
                    chat->lastMessage && (!stored->lastMessage || stored->lastMessage->id() < chat->lastMessage->id());
            else
                isNew = chat->id() > 0;
            if (isNew) notificationItems->push_back(chat);
        }
        // Read elsewhere: its desktop notification is obsolete.
        if (auto stored = getById(chat->id());
            stored && stored->unreadNotificationsCount > 0 && chat->unreadNotificationsCount == 0) {
            if (const auto& withdraw = DesktopNotices::receivers().withdraw) withdraw(NoticeKind::chat, chat->id());
        }
        put(chat);
        return chat;
    } catch (const std::exception& e) {
        debugLog(std::string("chat skipped: ") + e.what());
        return nullptr;
    }
}

// Updates list and cache but tells no listener; the callers publish once they are finished with
// the chat.
ChatPtr ChatManager::storeConversation(const Response& response) {
    const auto* conversation = response.success() ? response.getElement("conversation") : nullptr;
    if (!conversation || !conversation->is_object()) return nullptr;
    ChatPtr chat = parseChat(*conversation);
    if (chat) cacheChat(*chat, *conversation);
    return chat;
}

Task<ChatPtr> ChatManager::createChat(UserPtr user) {
    if (!ownId() || !user) co_return nullptr;
    std::int64_t other = user->id();
    Response response = co_await sendWithRelogin([other] {
        Request request(Endpoints::conversations, RequestMethod::post, SessionState::sid());
        request.setParam("type", "2");
        request.setArrayParam(std::vector<std::int64_t>{other});
        return request;
    });
    ChatPtr chat = storeConversation(response);
    if (chat) publishChats();
    co_return chat;
}

// Null users are skipped and the own id is added to the members. The lambda copies its values,
// since the request may have to be built a second time.
Task<ChatPtr> ChatManager::createGroupChat(std::optional<std::string> groupName, std::vector<UserPtr> groupUsers,
                                           std::optional<std::string> base64ImageData,
                                           std::optional<std::string> imageFilename) {
    auto me = ownId();
    if (!me) co_return nullptr;
    std::vector<std::int64_t> ids;
    for (const auto& u : groupUsers)
        if (u) ids.push_back(u->id());
    ids.push_back(*me);
    // Started in its own statement: a lambda with non-trivial captures as a
    // temporary inside the co_await expression is destroyed twice by GCC 12.
    Task<Response> sending = sendWithRelogin([=] {
        Request request(Endpoints::conversations, RequestMethod::post, SessionState::sid());
        request.setParam("type", "1");
        request.setArrayParam(ids);
        if (groupName) request.setParam("name", groupName);
        // Image and filename go out together or not at all.
        if (base64ImageData && imageFilename) {
            request.setParam("imageFilename", imageFilename);
            request.setParam("imageData", base64ImageData);
        }
        return request;
    });
    Response response = co_await std::move(sending);
    ChatPtr chat = storeConversation(response);
    if (chat) publishChats();
    co_return chat;
}

Task<ChatPtr> ChatManager::findExistingChat(UserPtr user) {
    if (!ownId() || !user) co_return nullptr;
    std::int64_t other = user->id();
    Response response = co_await sendWithRelogin([other] {
        Request request(Endpoints::conversationsCheck, RequestMethod::get, SessionState::sid());
        request.setParam("type", "2");
        request.setArrayParam(std::vector<std::int64_t>{other});
        return request;
    });
    const auto* conversation = response.success() ? response.getElement("conversation") : nullptr;
    if (!conversation || !conversation->is_object()) co_return nullptr;
    try {
        // Built directly, not through parseChat, so looking for a chat neither adds it to the list
        // nor writes a cache row.
        co_return std::make_shared<Chat>(*conversation);
    } catch (const std::exception& e) {
        debugLog(std::string("existing chat not decoded: ") + e.what());
        co_return nullptr;
    }
}

Task<ChatPtr> ChatManager::updateGroupChat(std::int64_t chatId, std::optional<std::string> base64ImageData,
                                           std::optional<std::string> name, std::optional<std::string> imageFilename) {
    if (!ownId()) co_return nullptr;
    // In its own statement, as in createGroupChat.
    Task<Response> sending = sendWithRelogin([=] {
        Request request(Endpoints::conversation(chatId), RequestMethod::post, SessionState::sid());
        // An empty name is left out of the request, as is each value the caller did not give.
        if (name && !name->empty()) request.setParam("name", name);
        if (imageFilename) request.setParam("imageFilename", imageFilename);
        if (base64ImageData) request.setParam("imageData", base64ImageData);
        return request;
    });
    Response response = co_await std::move(sending);
    ChatPtr chat = storeConversation(response);
    if (chat) publishChats();
    co_return chat;
}

Task<Response> ChatManager::deleteGroup(std::int64_t chatId) {
    if (!ownId()) co_return Response();
    Request request(Endpoints::conversation(chatId), RequestMethod::delete_, SessionState::sid());
    request.setParam("permanently", "1");
    Response response = co_await sendChecked(request);
    if (response.success()) {
        removeChat(chatId);
        publishChats();
    }
    co_return response;
}

Task<Response> ChatManager::addUsers(std::int64_t chatId, std::vector<std::int64_t> userIds) {
    if (!ownId()) co_return Response();
    Request request(Endpoints::conversationUsers(chatId), RequestMethod::post, SessionState::sid());
    request.setArrayParam(userIds);
    Response response = co_await sendChecked(request);
    // A successful answer without a conversation changes nothing here and announces nothing.
    if (response.success() && response.getElement("conversation")) {
        storeConversation(response);
        publishChats();
    }
    co_return response;
}

Task<Response> ChatManager::removeUsers(std::int64_t chatId, std::vector<std::int64_t> userIds) {
    auto me = ownId();
    if (!me) co_return Response();
    Request request(Endpoints::conversationUsers(chatId), RequestMethod::delete_, SessionState::sid());
    request.setArrayParam(userIds);
    Response response = co_await sendChecked(request);
    if (response.success() && response.getElement("conversation")) {
        ChatPtr chat = storeConversation(response);
        if (chat && std::find(userIds.begin(), userIds.end(), *me) != userIds.end()) removeChat(chat->id());
        publishChats();
    }
    co_return response;
}

Task<Response> ChatManager::leaveGroup(std::int64_t chatId) {
    auto me = ownId();
    if (!me) co_return Response();
    std::vector<std::int64_t> ids{*me};
    co_return co_await removeUsers(chatId, std::move(ids));
}

// Turns the wanted member list into one add and one remove request. Current 1, 2, 3 and wanted 2,
// 3, 4, 4 give toAdd 4 and toRemove 1. An own id that is among the current members but not in
// users is removed like the others, which drops the chat from the list.
Task<Response> ChatManager::updateUsers(std::int64_t chatId, std::vector<UserPtr> users) {
    Response result;
    ChatPtr chat = getById(chatId);
    if (!chat) co_return result;
    std::vector<std::int64_t> current;
    for (const auto& u : chat->getChatUsers()) current.push_back(u->id());
    std::vector<std::int64_t> wanted;
    for (const auto& u : users)
        if (u) wanted.push_back(u->id());
    auto contains = [](const std::vector<std::int64_t>& v, std::int64_t id) {
        return std::find(v.begin(), v.end(), id) != v.end();
    };
    std::vector<std::int64_t> toAdd, toRemove;
    for (auto id : wanted)
        if (!contains(current, id) && !contains(toAdd, id)) toAdd.push_back(id);
    for (auto id : current)
        if (!contains(wanted, id)) toRemove.push_back(id);
    // Adding goes first, and if it fails nobody is removed. When the lists already match, no
    // request is sent and the empty Response comes back.
    if (!toAdd.empty()) {
        result = co_await addUsers(chatId, toAdd);
        if (!result.success()) co_return result;
    }
    if (!toRemove.empty()) co_return co_await removeUsers(chatId, toRemove);
    co_return result;
}

Task<Response> ChatManager::toggleMuteStatus(std::int64_t chatId, bool mute) {
    auto me = ownId();
    if (!me) co_return Response();
    Request request(Endpoints::conversationUserNotifications(chatId), RequestMethod::post, SessionState::sid());
    request.setParam("userID", std::to_string(*me));
    // Unmuting is the same request without this parameter.
    if (mute) request.setParam("silent", "1");
    Response response = co_await sendChecked(request);
    if (response.success() && response.getElement("conversation")) {
        storeConversation(response);
        publishChats();
    }
    co_return response;
}

Task<Response> ChatManager::marksAsRead(std::int64_t chatId) {
    if (!ownId()) co_return Response();
    Request request(Endpoints::notifications, RequestMethod::post, SessionState::sid());
    request.setParam("conversationID", std::to_string(chatId));
    Response response = co_await sendChecked(request);
    if (response.success()) {
        // Looked up only after the answer, as the list may have changed meanwhile. The count below
        // reads what is cleared here, so the order matters.
        if (auto chat = getById(chatId)) chat->clearNotifications();
        updateUnreadChats();
    }
    co_return response;
}

// Counts chats, not messages: one chat with five unread notifications adds 1.
void ChatManager::updateUnreadChats() {
    int count = 0;
    // A cached row the service has not confirmed may be read or gone by now.
    for (const auto& chat : entities())
        if (chat->unreadNotificationsCount > 0 && !isFromCache(chat->id())) ++count;
    unreadChatsCount = count;
    AppStateManager::instance().updateBadges();
}

}  // namespace korvel
