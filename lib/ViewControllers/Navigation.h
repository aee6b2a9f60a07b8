#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Entities/Attachments/FileAttachment.h"
#include "Entities/Chat.h"
#include "Entities/User.h"

namespace korvel {

// Screens the main window opens that are provided elsewhere in the program.
// While one is not provided, the control that opens it is not offered.
struct ScreenFactories {
    // The conversation screen of a chat; `chat` may be null when the store has
    // it, and is required for a chat not yet on the service (id 0).
    std::function<std::unique_ptr<Gtk::Widget>(std::int64_t chatId, ChatPtr chat)> chat;
    // The new chat screen.
    std::function<std::unique_ptr<Gtk::Widget>()> createChat;
    // The full-size picture of an image attachment.
    std::function<std::unique_ptr<Gtk::Widget>(const FileAttachment& attachment)> gallery;
    // Choosing a group's members: for a new group when `chat` is null.
    std::function<std::unique_ptr<Gtk::Widget>(ChatPtr chat)> groupMembers;
    // A group's name and image: for a new group with `users` when `chat` is null.
    std::function<std::unique_ptr<Gtk::Widget>(ChatPtr chat, std::vector<UserPtr> users)> groupSettings;
};
ScreenFactories& screenFactories();

}  // namespace korvel
