#pragma once

#include <gtkmm/box.h>

#include "ViewControllers/ListViewController.h"

namespace korvel {

// The event tab: upcoming events, soonest first; a tap opens the event's page.
class EventListViewController : public Gtk::Box {
public:
    EventListViewController();
    ListViewController& list() { return list_; }

private:
    ListViewController list_;
};

}  // namespace korvel
