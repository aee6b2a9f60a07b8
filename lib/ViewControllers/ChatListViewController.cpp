#include "ViewControllers/ChatListViewController.h"

#include "Core/Log.h"
#include "EntityManagers/ChatManager.h"
#include "ViewControllers/Navigation.h"
#include "Views/FABView.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// The page of chats older than `last`.
ChatManager::FetchOptions pageOptions(const IListEntity& last) {
    ChatManager::FetchOptions options;
    options.olderThanId = last.id();
    if (auto stamp = last.sortTimestamp()) options.olderThanTimestamp = std::to_string(*stamp);
    return options;
}

ListViewController::Config chatListConfig(Gtk::Widget& owner) {
    ListViewController::Config config;
    config.getItems = &ChatListViewController::items;
    config.getItemCount = [] { return ChatManager::instance().getItemCount(); };
    config.updateEvents = {NotifierEvent::chatsUpdated, NotifierEvent::chatMessagesUpdated};
    config.onItemClicked = [&owner](ListViewController::Entity chat) {
        auto& open = screenFactories().chat;
        PageStack* stack = PageStack::of(owner);
        if (!open || !stack) return;
        stack->push(open(chat->id(), ChatManager::instance().getById(chat->id())));
    };
    config.onLastItemReached = [](ListViewController::Entity last) -> Task<void> {
        co_await ChatManager::instance().fetchChats(pageOptions(*last));
    };
    return config;
}

}  // namespace

ListViewController::Items ChatListViewController::items() {
    auto chats = ChatManager::instance().updateOrderedEntities();
    return ListViewController::Items(chats.begin(), chats.end());
}

ChatListViewController::ChatListViewController() : list_(chatListConfig(*this)) {
    add(list_);
    list_.show();
    // One line for the start-up measurement: when rows first reach the
    // screen (from the local store, at a start with stored credentials).
    firstRows_ = list_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
            if (list_.rowsInUse() == 0) return false;
            debugLog("chat list: first frame with " + std::to_string(list_.rowsInUse()) + " rows");
            firstRows_.disconnect();
            return false;
        },
        /*after=*/true);
    if (screenFactories().createChat) {
        fab_ = std::make_unique<FABView>(
            [this] {
                if (PageStack* stack = PageStack::of(*this)) stack->push(screenFactories().createChat());
            },
            Icon::pencil, uiText(Txt::newMessage));
        fab_->placeOn(*this);
    }
}

ChatListViewController::~ChatListViewController() {
    firstRows_.disconnect();
}

}  // namespace korvel
