#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace korvel {

// Screens the main window opens that are provided elsewhere in the program.
// While one is not provided, the control that opens it is not offered.
struct ScreenFactories {
    // The conversation screen of a chat.
    std::function<std::unique_ptr<Gtk::Widget>(std::int64_t chatId)> chat;
    // The new chat screen.
    std::function<std::unique_ptr<Gtk::Widget>()> createChat;
};
ScreenFactories& screenFactories();

}  // namespace korvel
