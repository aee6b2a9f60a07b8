/*
 * Typing in the search field spawns refreshUsers, which asks UserManager for matches, stores them
 * in found_ and users_ and rebuilds the list. The list reads users_ back through callbacks into
 * the page. A click either pushes the group members page or runs _openChat, which looks up an
 * existing chat and puts its page in place of this one. Both coroutines may resume after the page
 * is gone, so each checks its own copy of alive_ before touching a member.
 */
#include "ViewControllers/CreateChatViewController.h"

#include "Entities/Chat.h"
#include "Entities/ListAction.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"
#include "ViewControllers/Navigation.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// The callbacks read the page's current users_, so a rebuild picks up a new result without a new
// config.
ListViewController::Config searchListConfig(CreateChatViewController& page) {
    ListViewController::Config config;
    config.getItems = [&page] { return page.users(); };
    config.getItemCount = [&page] { return page.users().size(); };
    config.onItemClicked = [&page](ListViewController::Entity entity) { page.onItemClicked(std::move(entity)); };
    return config;
}

}  // namespace

CreateChatViewController::CreateChatViewController()
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      appBar_(uiText(Txt::newMessage)),
      search_(uiText(Txt::searchName), Icon::search),
      users_(emptySearchList()),
      list_(searchListConfig(*this)) {
    // users_ is declared before list_, so it already holds the "New group" row when the list is
    // constructed with callbacks reading it.
    addClass(*this, "page");
    const int boxM = px(currentTheme().getBoxPadding(Sizes::medium));
    search_.set_margin_start(boxM);
    search_.set_margin_end(boxM);
    search_.set_margin_top(boxM);
    search_.set_margin_bottom(boxM);
    list_.set_vexpand(true);
    pack_start(appBar_, Gtk::PACK_SHRINK);
    pack_start(search_, Gtk::PACK_SHRINK);
    pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
    search_.entry().signal_changed().connect([this] { spawn(refreshUsers(search_.text())); });
    show_all();
}

CreateChatViewController::~CreateChatViewController() {
    *alive_ = false;
}

ListViewController::Items CreateChatViewController::emptySearchList() {
    return {std::make_shared<ListAction>(newGroupActionId, uiText(Txt::newGroup), "people")};
}

Task<void> CreateChatViewController::refreshUsers(std::string text) {
    std::shared_ptr<bool> alive = alive_;
    // Typing "a" then "an" numbers the searches 1 and 2; when 1 returns it no longer equals
    // searchCount_ and is dropped. Clearing the field counts too, so a pending search cannot
    // overwrite the "New group" row.
    const std::uint64_t search = ++searchCount_;
    std::vector<UserPtr> found;
    ListViewController::Items items;
    if (text.empty()) {
        items = emptySearchList();
    } else {
        found = co_await UserManager::instance().findUsers(text);
        // Typing on while a search runs starts newer ones: only the latest text's result is shown.
        if (!*alive || search != searchCount_) co_return;
        items.assign(found.begin(), found.end());
    }
    found_ = std::move(found);
    users_ = std::move(items);
    list_.rebuild();
}

void CreateChatViewController::onItemClicked(ListViewController::Entity entity) {
    if (!entity) return;
    if (dynamic_cast<const ListAction*>(entity.get())) {
        auto& members = screenFactories().groupMembers;
        if (PageStack* stack = PageStack::of(*this); stack && members) stack->push(members(nullptr));
        return;
    }
    // users_ shares its objects with found_, so comparing addresses finds the typed UserPtr that
    // _openChat needs.
    for (const UserPtr& user : found_)
        if (user.get() == entity.get()) spawn(_openChat(user));
}

// Reads members even to test alive_, so a resumed coroutine must check its own copy of the flag
// first.
bool CreateChatViewController::isShown() {
    PageStack* stack = PageStack::of(*this);
    return *alive_ && stack && stack->top() == this;
}

Task<void> CreateChatViewController::_openChat(UserPtr user) {
    std::shared_ptr<bool> alive = alive_;
    ChatPtr chat = co_await ChatManager::instance().findExistingChat(user);
    // Closed, or covered by another page meanwhile: nothing to replace.
    if (!*alive || !isShown()) co_return;
    std::int64_t detailId = 0;
    if (chat) {
        detailId = chat->id();
    } else {
        // Stored on the service only with its first message.
        UserManager::instance().addUser(user);
        // detailId stays 0 here, which tells the chat page to work from the passed chat.
        chat = std::make_shared<Chat>(user);
    }
    auto& open = screenFactories().chat;
    if (!open) co_return;
    // Replacing this page makes Back from the chat return to the main tabs.
    PageStack::of(*this)->replaceTop(open(detailId, chat));
}

}  // namespace korvel
