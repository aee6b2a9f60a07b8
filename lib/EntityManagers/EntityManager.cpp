#include "EntityManagers/EntityManager.h"

#include <algorithm>

#include "Core/Async.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/LoginManager.h"
#include "Net/ServiceConfig.h"
#include "Platform/UrlOpener.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/PlatformNotificationManager.h"
#include "Service/SettingsManager.h"

namespace korvel {

EntityManager& EntityManager::instance() {
    static EntityManager* manager = new EntityManager();
    return *manager;
}

Task<bool> EntityManager::fetchAll(bool updatesOnly) {
    auto& bus = NotifierManager::instance();
    if (!updatesOnly) {
        isLoading = true;
        bus.notifyListeners(NotifierEvent::loadingStarted);
    }
    // Every path that announced the start announces the end, or the title
    // would say "Loading data" for ever.
    bool endAnnounced = false;
    auto finishLoading = [&] {
        if (updatesOnly) return;
        isLoading = false;
        if (!endAnnounced) bus.notifyListeners(NotifierEvent::loadingFinished);
        endAnnounced = true;
    };
    try {
        NewItems items = makeNewItems();
        std::vector<Task<Response>> requests;
        requests.push_back(
            ChatManager::instance().fetchChats({.updatesOnly = updatesOnly, .notificationItems = items}));
        requests.push_back(EventManager::instance().fetchEvents(items, updatesOnly));
        requests.push_back(NotificationManager::instance().fetchNotifications(
            {.updatesOnly = updatesOnly, .notificationItems = items}));
        requests.push_back(NotificationManager::instance().countUnreadNotifications());
        std::vector<Response> answers = co_await whenAll(std::move(requests));
        // A list that did not arrive keeps its mark; the caller learns that the fetch is incomplete.
        bool complete = std::all_of(answers.begin(), answers.end(), [](const Response& r) { return r.success(); });
        for (const Response& r : answers)
            if (!r.success()) debugLog("list not fetched: status " + std::to_string(r.statusCode()));

        spawn(storeLastFetchedTimestamps());
        EventManager::instance().removeOldEvents();
        bus.notifyListeners(NotifierEvent::badgesShouldUpdate);
        if (!updatesOnly) {
            bus.notifyListeners(NotifierEvent::loadingFinished);
            endAnnounced = true;
        }
        if (updatesOnly) raiseNotifications(items);
        auto ordered = NotificationManager::instance().updateOrderedEntities();
        if (!ordered.empty() && ordered.size() < 15) spawn(fetchAdditionalNotifications(ordered.back()));
        if (!updatesOnly) isLoading = false;
        co_return complete;
    } catch (const std::exception& e) {
        debugLog(std::string("fetch failed: ") + e.what());
        finishLoading();
        co_return false;
    }
}

bool EntityManager::quietHoursAllow() {
    auto& settings = SettingsManager::instance();
    auto from = settings.notificationTimeLimitFrom();
    auto to = settings.notificationTimeLimitTo();
    if (!from || !to || *from <= 0) return true;
    GDateTime* now = Clock::nowLocal();
    int weekday = g_date_time_get_day_of_week(now);  // 1 Monday .. 7 Sunday
    int hour = g_date_time_get_hour(now);
    g_date_time_unref(now);
    if (weekday >= 6) return false;
    return *from <= hour && hour < *to;
}

void EntityManager::raiseNotifications(const NewItems& items) {
    if (!quietHoursAllow()) return;
    bool background = AppStateManager::instance().isCurrentWindowInBackground();
    auto& settings = SettingsManager::instance();
    auto& notifications = PlatformNotificationManager::instance();
    for (const auto& item : *items) {
        if (auto chat = std::dynamic_pointer_cast<const Chat>(item)) {
            if (!settings.getBoolValue("pnChats") || !chat->lastMessage) continue;
            if (!currentChatId || *currentChatId != chat->id() || background)
                notifications.showNotification(chat->lastMessage, chat->id());
        } else if (auto event = std::dynamic_pointer_cast<const Event>(item)) {
            if (settings.getBoolValue("pnEvents") && event->userStatus == 1) notifications.showNotification(event);
        } else if (std::dynamic_pointer_cast<const Notification>(item)) {
            if (settings.getBoolValue("pnNotifications")) notifications.showNotification(item);
        }
    }
}

Task<Response> EntityManager::fetchAdditionalNotifications(NotificationPtr last) {
    if (!last) co_return Response();
    NotificationManager::FetchOptions options;
    options.olderThanId = last->id();
    if (last->creationTimestamp) options.olderThanTimestamp = std::to_string(*last->creationTimestamp);
    // One character, not a ternary of literals: GCC 12 at -O3 warns falsely
    // (-Wrestrict) on assigning either literal to the string.
    options.statusForOrder = std::string(1, last->isUnread ? '0' : '1');
    options.limit = "40";
    co_return co_await NotificationManager::instance().fetchNotifications(std::move(options));
}

Task<void> EntityManager::storeLastFetchedTimestamps() {
    auto& settings = SettingsManager::instance();
    settings.setValue("emLastFetchedNotifications", NotificationManager::instance().lastFetchedTimestamp);
    settings.setValue("emLastFetchedChats", ChatManager::instance().lastFetchedTimestamp);
    settings.setValue("emLastFetchedEvents", EventManager::instance().lastFetchedTimestamp);
    co_await settings.save();
}

void EntityManager::loadLastFetchedTimestamps() {
    NotificationManager::instance().lastFetchedTimestamp = SettingsManager::getV("emLastFetchedNotifications");
    ChatManager::instance().lastFetchedTimestamp = SettingsManager::getV("emLastFetchedChats");
    EventManager::instance().lastFetchedTimestamp = SettingsManager::getV("emLastFetchedEvents");
}

void EntityManager::clearAll() {
    ChatManager::instance().clearAll();
    EventManager::instance().clearAll();
    UserManager::instance().clearAll();
    MessageManager::instance().clearAll();
    NotificationManager::instance().clearAll();
    NotifierManager::instance().notifyListeners(NotifierEvent::badgesShouldUpdate);
}

std::optional<std::string> EntityManager::getDetailUrl(const IListEntity& entity) const {
    auto messageId = entity.messageId();
    if (!messageId) return std::nullopt;
    return "https://" + ServiceConfig::current().host + "/redirect?target=message&id=" + std::to_string(*messageId) +
           "&sid=" + LoginManager::sid().value_or("") + "&device=xmobile";
}

void EntityManager::openDetailUrl(const IListEntity& entity) const {
    if (auto url = getDetailUrl(entity)) openExternalUrl(*url);
}

std::optional<std::string> EntityManager::getFileUrl(const FileAttachment& attachment) const {
    if (!attachment.fileHash) return std::nullopt;
    return "https://" + ServiceConfig::current().host + "/redirect?target=file&id=" + *attachment.fileHash +
           "&sid=" + LoginManager::sid().value_or("") + "&device=xmobile";
}

void EntityManager::openFileUrl(const FileAttachment& attachment) const {
    if (auto url = getFileUrl(attachment)) openExternalUrl(*url);
}

void EntityManager::openExternalUrl(const std::string& url) const {
    spawn([](std::string link) -> Task<void> {
        if (!co_await openUrl(link)) debugLog("link not opened: " + link);
    }(url));
}

}  // namespace korvel
