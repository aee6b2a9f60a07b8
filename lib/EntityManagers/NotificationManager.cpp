#include "EntityManagers/NotificationManager.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

#include "Core/Log.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Net/SessionState.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Store/AccountStore.h"

namespace korvel {

namespace {
std::optional<std::int64_t> ownId() {
    const auto& own = UserManager::instance().ownUser();
    return own ? std::optional<std::int64_t>(own->id()) : std::nullopt;
}

// The span of the list a first page or a page of older notifications speaks
// for: from its anchor to its last row, or to the end when it came short.
// Unread first, the list is not in time order: only a short first page, the
// whole list, speaks for anything.
std::optional<listcache::Span> answerSpan(const NotificationManager::FetchOptions& options, bool unreadFirst,
                                          const nlohmann::json* list, std::optional<std::int64_t> lastKey) {
    // Judged by the anchor actually sent: fetchNotifications may have dropped it to resume from
    // the top, and the span then starts there too.
    bool page = options.olderThanTimestamp.has_value();
    bool complete =
        !list->is_array() || list->size() < std::size_t(g_ascii_strtoll(options.limit.c_str(), nullptr, 10));
    if (unreadFirst && (page || !complete)) return std::nullopt;
    // With a limit of 20, a first page of 20 rows whose last key is -500 speaks for the keys below
    // -500; with 12 rows it speaks for the whole list. A page older than 900 starts after -900.
    listcache::Span span;
    if (page)
        span.after = listcache::newestFirstKey(g_ascii_strtoll(options.olderThanTimestamp->c_str(), nullptr, 10),
                                               options.olderThanId.value_or(0));
    // A full page without a usable last row gets equal ends, and such a span holds no key.
    if (!complete) span.before = lastKey.value_or(span.after);
    return span;
}

}  // namespace

NotificationManager& NotificationManager::instance() {
    static NotificationManager* manager = new NotificationManager();
    return *manager;
}

Task<Response> NotificationManager::fetchNotifications(FetchOptions options) {
    auto me = ownId();
    if (!me) co_return Response();
    Request request(Endpoints::userNotifications(*me), RequestMethod::get, SessionState::sid());
    request.setParam("projectRelated", "1");
    request.setParam("includeTasks", "1");
    bool update = options.updatesOnly && lastFetchedTimestamp;
    // A page of older notifications moves no mark (see ChatManager::fetchChats).
    bool page = !update && (options.olderThanId || options.olderThanTimestamp);
    const bool unreadFirst = SettingsManager::instance().sortUnreadNotificationsFirst() && !options.confirmOnly;
    // In time order a first page reaches the last cached row (see ChatManager::fetchChats).
    if (!update && !page && !unreadFirst)
        if (auto unconfirmed = unconfirmedPage(); unconfirmed && !unconfirmed->after)
            options.limit = std::to_string(
                std::max<std::int64_t>(g_ascii_strtoll(options.limit.c_str(), nullptr, 10), unconfirmed->rows));
    // As with chats: a page after cached rows not confirmed yet starts above them.
    if (page && !unreadFirst && !options.confirmOnly && options.olderThanId)
        if (auto resume = resumeBefore(*options.olderThanId)) {
            options.olderThanId = resume->after ? std::optional(resume->after->id()) : std::nullopt;
            options.olderThanTimestamp.reset();
            if (resume->after && resume->after->creationTimestamp)
                options.olderThanTimestamp = std::to_string(*resume->after->creationTimestamp);
            options.limit = std::to_string(g_ascii_strtoll(options.limit.c_str(), nullptr, 10) + resume->skipped);
        }
    if (update) {
        request.setParam("changedLaterThanTimestamp", lastFetchedTimestamp);
        request.setParam("includeHidden", "1");
    } else {
        if (options.olderThanTimestamp) {
            request.setParam("olderThanTimestamp", options.olderThanTimestamp);
            if (options.olderThanId) request.setParam("olderThanID", std::to_string(*options.olderThanId));
        }
        request.setParam("limit", options.limit);
    }
    if (unreadFirst) {
        request.setParam("orderByStatus", "1");
        if (options.statusForOrder) request.setParam("statusForOrder", options.statusForOrder);
    }
    const auto epoch = SessionState::epoch();
    Response response = co_await request.send();
    if (epoch != SessionState::epoch()) co_return Response();  // another account's data by now
    const auto* list = response.success() ? response.getElement("notifications") : nullptr;
    if (!list) co_return response;
    if (!page) lastFetchedTimestamp = response.getRequestTimestamp();
    NotificationPtr last;
    {
        listcache::Batch batch;
        if (!page) listcache::mark(listcache::notificationsFetchedMark, lastFetchedTimestamp);
        std::unordered_set<std::int64_t> answered;
        std::optional<std::int64_t> lastKey;
        // Unread first, a page in time order would leave holes in the list:
        // it only settles the rows there are.
        const bool knownOnly = options.confirmOnly && SettingsManager::instance().sortUnreadNotificationsFirst();
        auto known = [&](const nlohmann::json& item) {
            if (!item.is_object()) return false;
            auto id = item.find("id");
            return id != item.end() && json::isInt(*id) && getById(id->get<std::int64_t>());
        };
        if (list->is_array())
            for (const auto& item : *list) {
                if (knownOnly && !known(item)) {
                    try {
                        lastKey = cacheKey(Notification(item));  // the answer's span reaches it all the same
                    } catch (const std::exception&) {
                    }
                    continue;
                }
                if (auto n = parseNotification(item, options.notificationItems)) {
                    last = n;
                    if (getById(n->id()) != n) continue;  // not kept (no time or message)
                    cacheRow(*n, item);
                    answered.insert(n->id());
                    lastKey = cacheKey(*n);
                }
            }
        settleCached(answered, update ? std::nullopt : answerSpan(options, unreadFirst, list, lastKey));
    }
    if (options.callback) options.callback(last);
    NotifierManager::instance().notifyListeners(NotifierEvent::notificationsUpdated);
    if (!page && !confirming_ && hasUnconfirmed()) co_await confirmCached();
    co_return response;
}

Task<void> NotificationManager::confirmCached() {
    confirming_ = true;
    // Four rounds at most, so a long stretch of unconfirmed rows cannot hold up the fetch that
    // started this. Each asks for at least 20 rows: 5 unconfirmed ask for 20, 35 ask for 35. A
    // failed answer ends the rounds early.
    for (int round = 0; round < 4; ++round) {
        auto unconfirmed = unconfirmedPage();
        if (!unconfirmed) break;
        FetchOptions options;
        options.confirmOnly = true;
        options.limit = std::to_string(std::max<std::size_t>(20, unconfirmed->rows));
        if (const auto& after = unconfirmed->after) {
            options.olderThanId = after->id();
            options.olderThanTimestamp = std::to_string(after->creationTimestamp.value_or(0));
        }
        Response answer = co_await fetchNotifications(std::move(options));
        if (!answer.success()) break;
    }
    confirming_ = false;
}

NotificationPtr NotificationManager::parseNotification(const nlohmann::json& map, const NewItems& items) {
    try {
        auto notification = std::make_shared<Notification>(map);
        if (notification->isHidden()) {
            handleHiddenNotification(*notification);
            return nullptr;
        }
        auto stored = getById(notification->id());
        if (items && notification->id() > 0 && notification->isUnread && !stored) items->push_back(notification);
        // Read elsewhere: its desktop notification is obsolete.
        if (!notification->isUnread && stored && stored->isUnread) {
            if (const auto& withdraw = DesktopNotices::receivers().withdraw)
                withdraw(NoticeKind::post, notification->id());
        }
        if (notification->id() > 0 && notification->creationTimestamp && notification->messageId()) put(notification);
        return notification;
    } catch (const std::exception& e) {
        debugLog(std::string("notification skipped: ") + e.what());
        return nullptr;
    }
}

void NotificationManager::handleHiddenNotification(const Notification& notification) {
    switch (notification.type) {
        case 1002: {
            auto messageId = notification.messageId();
            if (!messageId || *messageId <= 0) break;
            std::vector<std::int64_t> doomed;
            for (const auto& n : entities())
                if (n->messageId() == messageId) doomed.push_back(n->id());
            for (auto id : doomed) removeById(id);
            break;
        }
        case 1003: {
            auto ref = notification.refObjectID;
            auto& events = EventManager::instance();
            if (ref && *ref > 0 && events.getById(*ref)) {
                events.removeById(*ref);
                events.updateUnreadEvents();
                NotifierManager::instance().notifyListeners(NotifierEvent::eventsUpdated);
            }
            break;
        }
        case 1004: {
            auto ref = notification.refObjectID;
            if (ref && *ref > 0) {
                ChatManager::instance().removeChat(*ref);
                ChatManager::instance().updateUnreadChats();
            }
            NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
            break;
        }
        default: break;
    }
}

Task<Response> NotificationManager::countUnreadNotifications() {
    auto me = ownId();
    if (!me) co_return Response();
    Request request(Endpoints::userNotificationsCount(*me), RequestMethod::get, SessionState::sid());
    request.setParam("projectRelated", "1");
    request.setParam("includeTasks", "1");
    request.setParam("status", "0");
    // Asked for in grouped form when updateOrderedEntities folds the list into groups as well.
    if (SettingsManager::instance().groupNotifications()) request.setParam("grouped", "1");
    const auto epoch = SessionState::epoch();
    Response response = co_await request.send();
    if (epoch != SessionState::epoch()) co_return Response();
    if (const auto* count = response.success() ? response.getElement("count") : nullptr) {
        // Anything but an integer leaves the previous count, its stored mark and the badges as
        // they were.
        if (json::isInt(*count)) {
            unreadCount = count->get<std::int64_t>();
            if (LocalStore* store = accountStore())
                store->setMark(listcache::unreadNotificationsMark, std::to_string(unreadCount));
            AppStateManager::instance().updateBadges();
        } else {
            debugLog("unread count is not an integer");
        }
    }
    co_return response;
}

Task<Response> NotificationManager::listenForNotificationUpdates(bool waitForChanges) {
    try {
        Request request(Endpoints::listenNotifications, RequestMethod::get, SessionState::sid());
        if (waitForChanges) {
            request.setParam("lastNotificationTimestamp", std::to_string(lastNotificationChangeTimestamp));
            request.setHeld(true);
        }
        co_return co_await request.send();
    } catch (const std::exception& e) {
        debugLog(std::string("listen call failed: ") + e.what());
        co_return Response();
    }
}

bool NotificationManager::handleListenerResponse(const Response& response) {
    if (!response.success()) return false;
    const auto* value = response.getElement("lastNotificationChangeTimestamp");
    if (!value || !json::isInt(*value)) return false;
    std::int64_t stamp = value->get<std::int64_t>();
    // Only a later stamp reports a change: after 500, another 500 or a 480 gives false, while 501
    // gives true and becomes the new mark.
    if (stamp <= lastNotificationChangeTimestamp) return false;
    lastNotificationChangeTimestamp = stamp;
    return true;
}

std::vector<NotificationPtr> NotificationManager::updateOrderedEntities() const {
    auto& settings = SettingsManager::instance();
    std::vector<NotificationPtr> sorted;
    if (!settings.sortUnreadNotificationsFirst()) {
        sorted = AManager<Notification>::updateOrderedEntities();
    } else {
        sorted.assign(entities().begin(), entities().end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const NotificationPtr& a, const NotificationPtr& b) {
            if (a->id() == b->id()) return false;
            if (a->isUnread != b->isUnread) return a->isUnread;
            if (a->creationTimestamp && b->creationTimestamp) return *a->creationTimestamp > *b->creationTimestamp;
            if (a->creationTimestamp) return true;
            if (b->creationTimestamp) return false;
            return a->id() > b->id();
        });
    }
    // The count lives in the shared notification objects, so it is reset on each call; otherwise a
    // second call would add to the first one's totals.
    for (auto& n : sorted) n->groupCount = 1;
    if (!settings.groupNotifications()) return sorted;
    std::vector<NotificationPtr> grouped;
    // The unread state is part of the key, so a read and an unread notification about the same
    // thing stay two rows. Three with equal keys become one row, the first in sort order, with a
    // groupCount of 3.
    std::map<std::tuple<std::optional<std::int64_t>, std::optional<std::int64_t>, bool>, NotificationPtr> kept;
    for (auto& n : sorted) {
        auto key = std::make_tuple(n->listenerMessageID, n->refObjectID, n->isUnread);
        auto it = kept.find(key);
        if (it == kept.end()) {
            kept.emplace(key, n);
            grouped.push_back(n);
        } else {
            ++it->second->groupCount;
        }
    }
    return grouped;
}

void NotificationManager::clearAll() {
    // Cleared before the listeners are told, so that they find the list already empty.
    AManager<Notification>::clearAll();
    NotifierManager::instance().notifyListeners(NotifierEvent::notificationsCleared);
}

}  // namespace korvel
