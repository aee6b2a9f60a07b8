#pragma once

#include <gtkmm/box.h>

#include "Entities/Message.h"

namespace korvel {

// One message of a conversation: the bubble with its quote, text, files,
// images, reactions and time. A pure view of the message and its reactions.
class ChatItemView : public Gtk::Box {
public:
    ChatItemView(MessagePtr message, bool ownMessage, bool groupChat);
    ~ChatItemView() override;

    const MessagePtr& message() const { return message_; }

private:
    MessagePtr message_;
};

}  // namespace korvel
