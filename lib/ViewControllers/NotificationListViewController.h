#pragma once

#include <gtkmm/box.h>

#include <memory>

#include "Entities/Notification.h"
#include "Service/NotifierManager.h"
#include "ViewControllers/ListViewController.h"

namespace korvel {

// The notification tab: posts and tasks; a tap opens the item's page. Pages
// further back from the service's own last item when the list is reordered.
class NotificationListViewController : public Gtk::Box {
public:
    NotificationListViewController();
    ListViewController& list() { return list_; }
    NotificationPtr pagingAnchor() const { return *anchor_; }

    // The entity a page load continues from, given the list's last row.
    static ListViewController::Entity pagingStart(const ListViewController::Entity& last,
                                                  const NotificationPtr& anchor);

private:
    static ListViewController::Config config(std::shared_ptr<NotificationPtr> anchor);

    std::shared_ptr<NotificationPtr> anchor_ = std::make_shared<NotificationPtr>();
    ListenerRegistration clearedListener_;
    ListViewController list_;
};

}  // namespace korvel
