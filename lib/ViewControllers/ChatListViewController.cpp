#include "ViewControllers/ChatListViewController.h"

#include <gdk/gdkkeysyms.h>

#include "Core/Log.h"
#include "EntityManagers/ChatManager.h"
#include "ViewControllers/MessageSearchViewController.h"
#include "ViewControllers/Navigation.h"
#include "Views/Accessibility.h"
#include "Views/FABView.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// Only a locale name of exactly "de" gives the German text; "fr", for instance, gets the English
// one.
std::string messageSearchTitle() {
    return uiTexts().localeName() == "de" ? "Nachrichten durchsuchen" : "Search messages";
}

// The page of chats older than `last`.
ChatManager::FetchOptions pageOptions(const IListEntity& last) {
    // The id and the timestamp together mark where the next page begins. A last chat with id 42
    // and stamp 1700 gives olderThanId 42 and olderThanTimestamp "1700"; without a stamp the id
    // stands alone.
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
        stack->open(open(chat->id(), ChatManager::instance().getById(chat->id())));
    };
    config.onLastItemReached = [](ListViewController::Entity last) -> Task<void> {
        co_await ChatManager::instance().fetchChats(pageOptions(*last));
    };
    return config;
}

}  // namespace

// The range copy turns the manager's chat pointers into the list's entity pointers; the chats
// themselves are shared, not duplicated.
ListViewController::Items ChatListViewController::items() {
    auto chats = ChatManager::instance().updateOrderedEntities();
    return ListViewController::Items(chats.begin(), chats.end());
}

ChatListViewController::ChatListViewController() : list_(chatListConfig(*this)) {
    search_.set_placeholder_text(messageSearchTitle());
    setAccessibleName(search_, messageSearchTitle());
    const int pad = px(currentTheme().scaledSize(8));
    search_.set_margin_start(pad);
    search_.set_margin_end(pad);
    search_.set_margin_top(pad);
    search_.set_margin_bottom(pad);
    // The search page takes over what was typed, with the focus.
    search_.signal_changed().connect([this] {
        // The text is copied before the field is cleared. Clearing emits the changed signal again,
        // and that nested call ends at the empty check instead of opening a second page.
        const std::string typed = search_.get_text();
        if (typed.empty()) return;
        search_.set_text("");
        if (PageStack* stack = PageStack::of(*this)) MessageSearchViewController::open(*stack, std::nullopt, typed);
    });
    // Down from the field enters the list, as from any search field above its results.
    search_.signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            // The mask leaves out Caps Lock and Num Lock, so those do not block the key, while
            // Ctrl+Down or Shift+Down stays with the entry. The handler is connected ahead of the
            // entry's own, and returning true keeps the key from it.
            if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
            if (event->keyval != GDK_KEY_Down && event->keyval != GDK_KEY_KP_Down) return false;
            if (list_.shownItems().empty()) return false;
            list_.focusCurrentRow();
            return true;
        },
        false);
    column_.pack_start(search_, Gtk::PACK_SHRINK);
    column_.pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
    add(column_);
    search_.show();
    list_.show();
    column_.show();
    // One line for the start-up measurement: when rows first reach the
    // screen (from the local store, at a start with stored credentials).
    firstRows_ = list_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
            // Frames drawn while the list is still empty keep the handler connected; the first one
            // with rows logs and disconnects it, so the line appears once.
            if (list_.rowsInUse() == 0) return false;
            debugLog("chat list: first frame with " + std::to_string(list_.rowsInUse()) + " rows");
            firstRows_.disconnect();
            return false;
        },
        /*after=*/true);
    // Checked once, at construction. Without the factory fab_ stays null, and newChatButton()
    // returns null.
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
