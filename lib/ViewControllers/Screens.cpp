/*
 * Fills the shared registry of screen factories with functions that build the concrete
 * controllers, so code such as the quick switcher can open a chat through the registry without
 * including its controller.
 */
#include "ViewControllers/Screens.h"

#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/CreateChatViewController.h"
#include "ViewControllers/GalleryViewController.h"
#include "ViewControllers/GroupMemberViewController.h"
#include "ViewControllers/GroupSettingsViewController.h"
#include "ViewControllers/Navigation.h"

namespace korvel {

void registerScreens() {
    // Held by reference, since the assignments must reach the registry itself and not a copy.
    // Calling this again simply replaces the factories.
    ScreenFactories& screens = screenFactories();
    screens.chat = [](std::int64_t chatId, ChatPtr chat) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<ChatViewController>(chatId, std::move(chat));
    };
    screens.gallery = [](const FileAttachment& attachment) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<GalleryViewController>(attachment);
    };
    screens.createChat = [] { return std::make_unique<CreateChatViewController>(); };
    screens.groupMembers = [](ChatPtr chat) { return std::make_unique<GroupMemberViewController>(std::move(chat)); };
    screens.groupSettings = [](ChatPtr chat, std::vector<UserPtr> users) {
        return std::make_unique<GroupSettingsViewController>(std::move(chat), std::move(users));
    };
}

}  // namespace korvel
