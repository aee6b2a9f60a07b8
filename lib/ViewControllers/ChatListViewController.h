#pragma once

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/searchentry.h>

#include <memory>

#include "ViewControllers/ListViewController.h"

namespace korvel {

class FABView;

// The chat tab: the chats, newest first, and the button for a new chat.
class ChatListViewController : public Gtk::Overlay {
public:
    ChatListViewController();
    ~ChatListViewController() override;
    ListViewController& list() { return list_; }
    FABView* newChatButton() { return fab_.get(); }
    // Above the list: typing there opens the search over every chat's messages.
    Gtk::SearchEntry& searchField() { return search_; }

    static ListViewController::Items items();

private:
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::SearchEntry search_;
    ListViewController list_;
    std::unique_ptr<FABView> fab_;
    sigc::connection firstRows_;
};

}  // namespace korvel
