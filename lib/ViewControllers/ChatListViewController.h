#pragma once

#include <gtkmm/overlay.h>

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

    static ListViewController::Items items();

private:
    ListViewController list_;
    std::unique_ptr<FABView> fab_;
    sigc::connection firstRows_;
};

}  // namespace korvel
