/*
 * Fills a generic list with events from EventManager through callbacks, names eventsUpdated as its
 * update event, and opens a clicked event through EntityManager.
 */
#include "ViewControllers/EventListViewController.h"

#include "Core/Log.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"

namespace korvel {

namespace {
ListViewController::Config eventListConfig() {
    ListViewController::Config config;
    config.getItems = [] {
        auto events = EventManager::instance().updateOrderedEntities();
        // Copies the ordered events into the list's own item type.
        return ListViewController::Items(events.begin(), events.end());
    };
    config.getItemCount = [] { return EventManager::instance().getItemCount(); };
    config.updateEvents = {NotifierEvent::eventsUpdated};
    config.onItemClicked = [](ListViewController::Entity event) {
        // Dereferences the event unchecked, so the list must pass a non-null entity.
        debugLog("clicked item: " + event->mainText());
        EntityManager::instance().openDetailUrl(*event);
    };
    // No paging: the store loads its whole window of events by itself.
    return config;
}
}  // namespace

EventListViewController::EventListViewController() : list_(eventListConfig()) {
    pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
    // Shows the list alone; making the page itself visible is left to its owner.
    list_.show();
}

}  // namespace korvel
