/*
 * Feeds the generic list with notifications and loads another page when its last row is reached.
 * The shared anchor links the steps: a load starts from it or from the last row, the fetch
 * callback replaces it, and the notificationsCleared event empties it.
 */
#include "ViewControllers/NotificationListViewController.h"

#include "EntityManagers/EntityManager.h"
#include "EntityManagers/NotificationManager.h"
#include "Service/SettingsManager.h"

namespace korvel {

// Before a first anchor has arrived, even a reordered list continues from its last row.
ListViewController::Entity NotificationListViewController::pagingStart(const ListViewController::Entity& last,
                                                                       const NotificationPtr& anchor) {
    auto& settings = SettingsManager::instance();
    // Reordered lists do not end with the oldest item the service sent.
    if ((settings.sortUnreadNotificationsFirst() || settings.groupNotifications()) && anchor) return anchor;
    return last;
}

namespace {
NotificationManager::FetchOptions pageOptions(const ListViewController::Entity& start,
                                              std::shared_ptr<NotificationPtr> anchor) {
    NotificationManager::FetchOptions options;
    options.olderThanId = start->id();
    if (auto stamp = start->sortTimestamp()) options.olderThanTimestamp = std::to_string(*stamp);
    // Other kinds of entity have no unread state, so the map then gets no entry here.
    if (auto notification = std::dynamic_pointer_cast<const Notification>(start))
        options.statusForOrder.emplace(1, notification->isUnread ? '0' : '1');
    // The store hands over the last item of the page in the service's order.
    options.callback = [anchor](NotificationPtr newAnchor) { *anchor = std::move(newAnchor); };
    return options;
}
}  // namespace

// The lambdas share the anchor and do not capture the page, so a load that ends late still has a
// valid place to write.
ListViewController::Config NotificationListViewController::config(std::shared_ptr<NotificationPtr> anchor) {
    ListViewController::Config config;
    config.getItems = [] {
        auto notifications = NotificationManager::instance().updateOrderedEntities();
        return ListViewController::Items(notifications.begin(), notifications.end());
    };
    config.getItemCount = [] { return NotificationManager::instance().getItemCount(); };
    config.updateEvents = {NotifierEvent::notificationsUpdated};
    config.onItemClicked = [](ListViewController::Entity item) { EntityManager::instance().openDetailUrl(*item); };
    config.onLastItemReached = [anchor](ListViewController::Entity last) -> Task<void> {
        co_await NotificationManager::instance().fetchNotifications(pageOptions(pagingStart(last, *anchor), anchor));
    };
    return config;
}

// anchor_ must stay declared before list_, whose initializer already passes it on.
NotificationListViewController::NotificationListViewController() : list_(config(anchor_)) {
    // Resets the notification inside the shared holder, so the paging lambdas see it empty too.
    clearedListener_.listen(NotifierEvent::notificationsCleared, [anchor = anchor_] { anchor->reset(); });
    pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
    list_.show();
}

}  // namespace korvel
