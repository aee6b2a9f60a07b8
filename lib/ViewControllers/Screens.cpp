#include "ViewControllers/Screens.h"

#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/Navigation.h"

namespace korvel {

void registerScreens() {
    ScreenFactories& screens = screenFactories();
    screens.chat = [](std::int64_t chatId, ChatPtr chat) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<ChatViewController>(chatId, std::move(chat));
    };
}

}  // namespace korvel
