#include "EntityManagers/EventManager.h"

#include <unordered_set>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Net/SessionState.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"

namespace korvel {

EventManager& EventManager::instance() {
    static EventManager* manager = new EventManager();
    return *manager;
}

Task<Response> EventManager::fetchEvents(NewItems items, bool updatesOnly) {
    const auto& own = UserManager::instance().ownUser();
    if (!own) co_return Response();
    Request request(Endpoints::userEvents(own->id()), RequestMethod::get, SessionState::sid());
    const bool update = updatesOnly && lastFetchedTimestamp;
    if (update) {
        request.setParam("changedLaterThanTimestamp", lastFetchedTimestamp);
        request.setParam("includeDeclined", "1");
    } else {
        request.setParam("limit", "20");
    }
    const auto epoch = SessionState::epoch();
    Response response = co_await request.send();
    if (epoch != SessionState::epoch()) co_return Response();  // another account's data by now
    const auto* list = response.success() ? response.getElement("events") : nullptr;
    if (!list) co_return response;
    lastFetchedTimestamp = response.getRequestTimestamp();
    {
        listcache::Batch batch;
        listcache::mark(listcache::eventsFetchedMark, lastFetchedTimestamp);
        std::unordered_set<std::int64_t> answered;
        if (list->is_array())
            for (const auto& item : *list)
                if (auto event = parseEvent(item, items); event && getById(event->id()) == event) {
                    cacheRow(*event, item);
                    answered.insert(event->id());
                }
        // There is no paging: a first fetch is the whole window of events.
        settleCached(answered, update ? std::nullopt : std::optional<listcache::Span>(listcache::Span{}));
    }
    updateUnreadEvents();
    NotifierManager::instance().notifyListeners(NotifierEvent::eventsUpdated);
    co_return response;
}

EventPtr EventManager::parseEvent(const nlohmann::json& map, const NewItems& items) {
    try {
        auto event = std::make_shared<Event>(map);
        if (event->userStatus == 6) {
            removeById(event->id());
            if (const auto& withdraw = DesktopNotices::receivers().withdraw) withdraw(NoticeKind::event, event->id());
            return event;
        }
        double now = static_cast<double>(Clock::nowMicros()) / 1e6;
        if (items && event->startTimestamp && event->id() > 0 && !getById(event->id()) &&
            now < static_cast<double>(*event->startTimestamp))
            items->push_back(event);
        put(event);
        if (const auto& known = DesktopNotices::receivers().eventKnown) known(*event);
        return event;
    } catch (const std::exception& e) {
        debugLog(std::string("event skipped: ") + e.what());
        return nullptr;
    }
}

void EventManager::updateUnreadEvents() {
    // Counted afresh from the list, so code that removes events has to call this afterwards.
    int count = 0;
    for (const auto& e : entities())
        if (e->userStatus == 1) ++count;
    unreadEventsCount = count;
    AppStateManager::instance().updateBadges();
}

void EventManager::removeOldEvents() {
    double now = static_cast<double>(Clock::nowMicros()) / 1e6;
    // Ids are gathered first so the list does not change while it is walked. The end decides if
    // there is one: at 150 an event from 100 to 200 stays, one that started at 100 without an end
    // goes, and one with neither time stays.
    std::vector<std::int64_t> over;
    for (const auto& e : entities()) {
        if (e->endTimestamp ? now > static_cast<double>(*e->endTimestamp)
                            : e->startTimestamp && now > static_cast<double>(*e->startTimestamp))
            over.push_back(e->id());
    }
    for (auto id : over) removeById(id);
}

void EventManager::enqueueAllNotifications() {
    if (!SettingsManager::instance().eventPlatformNotificationsEnabled()) return;
    const auto& known = DesktopNotices::receivers().eventKnown;
    if (!known) return;
    for (const auto& e : updateOrderedEntities()) known(*e);
}

}  // namespace korvel
