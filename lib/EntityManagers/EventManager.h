/*
 * Keeps events in ascending order, filled by fetchEvents through parseEvent; unreadEventsCount
 * holds what updateUnreadEvents last counted.
 */
#pragma once

#include "Core/Task.h"
#include "Entities/Event.h"
#include "EntityManagers/AManager.h"
#include "Net/Response.h"

namespace korvel {

// The user's upcoming events, soonest first.
class EventManager : public AManager<Event> {
public:
    static EventManager& instance();

    Task<Response> fetchEvents(NewItems items, bool updatesOnly);
    // Null for an unreadable element; a returned event is not necessarily in the list.
    EventPtr parseEvent(const nlohmann::json& map, const NewItems& items);
    void updateUnreadEvents();
    void removeOldEvents();
    void enqueueAllNotifications();

    int unreadEventsCount = 0;

private:
    EventManager() : AManager<Event>(/*descending=*/false, StoreKind::events) {}
};

}  // namespace korvel
