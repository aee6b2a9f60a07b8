#include "ViewControllers/KeyboardShortcuts.h"

#include <gtkmm/popover.h>

#include "EntityManagers/ChatManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/MessageSearchViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/QuickSwitcher.h"
#include "ViewControllers/ReloadApplicationController.h"
#include "ViewControllers/ShortcutsWindow.h"
#include "Views/PageStack.h"

namespace korvel {

namespace {

// The popover (a menu) that holds the focus, if any.
Gtk::Popover* openMenu(Gtk::Window& window) {
    // The focus sits on an item inside the menu, so the parents are climbed until a popover turns
    // up; without a focus the result is null.
    for (Gtk::Widget* w = window.get_focus(); w; w = w->get_parent())
        if (auto* popover = dynamic_cast<Gtk::Popover*>(w)) return popover;
    return nullptr;
}

}  // namespace

KeyboardShortcuts::KeyboardShortcuts(ReloadApplicationController& root) : root_(root) {}

// The handler holds a plain pointer to this object, which sigc++ does not track, so the connection
// has to be cut by hand.
KeyboardShortcuts::~KeyboardShortcuts() {
    keyPress_.disconnect();
}

void KeyboardShortcuts::attach(Gtk::Window* window) {
    if (window == window_) return;
    keyPress_.disconnect();
    window_ = window;
    // Connecting with false puts onKey() before the window's own handler, which passes the key to
    // the focused widget.
    if (window_)
        keyPress_ = window_->signal_key_press_event().connect(sigc::mem_fun(*this, &KeyboardShortcuts::onKey), false);
}

std::optional<std::int64_t> KeyboardShortcuts::neighbour(const std::vector<ChatPtr>& chats,
                                                         std::optional<std::int64_t> from, int step, bool unreadOnly) {
    const auto count = static_cast<std::ptrdiff_t>(chats.size());
    // Starts one step outside the list, so without `from`, or with an id not in the list, the
    // first step lands on an end. For the ids 7, 4, 9: from 4 with step 1 gives 9, from 9 gives
    // none as the search does not wrap, and no `from` with step -1 gives 9.
    std::ptrdiff_t index = step > 0 ? -1 : count;
    if (from)
        for (std::ptrdiff_t i = 0; i < count; ++i)
            if (chats[i]->id() == *from) index = i;
    for (std::ptrdiff_t i = index + step; i >= 0 && i < count; i += step)
        if (!unreadOnly || chats[i]->unreadNotificationsCount > 0) return chats[i]->id();
    return std::nullopt;
}

bool KeyboardShortcuts::back(bool closeMenus) {
    PageStack* stack = root_.pageStack();
    if (!stack) return false;
    if (Gtk::Popover* menu = window_ ? openMenu(*window_) : nullptr) {
        // Escape reaches the menu itself; Alt+Left closes it here.
        if (!closeMenus) return false;
        menu->popdown();
        return true;
    }
    if (stack->modal()) {
        stack->closeModal();
        return true;
    }
    if (stack->depth() <= 1) return false;
    std::optional<std::int64_t> chatId;
    if (auto* chat = dynamic_cast<ChatViewController*>(stack->top())) chatId = chat->chatId();
    if (stack->sideBySide()) {
        // Side by side back acts in the pane with the focus.
        Gtk::Widget* page = stack->pageWithFocus();
        if (!page || page == stack->root()) return false;
        // The conversation stays open beside the list: the focus goes to its row.
        if (auto* chat = dynamic_cast<ChatViewController*>(page); chat && stack->besideList(*chat)) {
            focusList(chat->chatId());
            return true;
        }
        // The search closes; the hit it opened stays beside the list.
        if (stack->sideOf(*page) == PageStack::Side::list) {
            stack->close(*page);
            focusList(std::nullopt);
            return true;
        }
    }
    stack->pop();
    if (stack->depth() == 1 && root_.mainScreen()) root_.mainScreen()->focusCurrentTab(chatId);
    return true;
}

void KeyboardShortcuts::focusList(std::optional<std::int64_t> chatId) {
    PageStack* stack = root_.pageStack();
    if (!stack) return;
    if (stack->listPage() == stack->root() && root_.mainScreen())
        root_.mainScreen()->focusCurrentTab(chatId);
    else
        stack->focusPane(PageStack::Side::list);
}

bool KeyboardShortcuts::switchPane() {
    PageStack* stack = root_.pageStack();
    if (!stack || !stack->sideBySide() || stack->modal()) return false;
    Gtk::Widget* focus = window_ ? window_->get_focus() : nullptr;
    const bool inList = focus && focus->is_ancestor(stack->panes().pane(PageStack::Side::list));
    if (!inList) {
        // To the list: the open chat's row on the chat tab, where the focus was on another page.
        if (stack->listPage() == stack->root()) {
            auto* chat = dynamic_cast<ChatViewController*>(stack->detailPage());
            if (!stack->focusPane(PageStack::Side::list, false) && root_.mainScreen())
                focusList(chat ? std::optional<std::int64_t>(chat->chatId()) : std::nullopt);
            return true;
        }
        stack->focusPane(PageStack::Side::list);
        return true;
    }
    stack->focusPane(PageStack::Side::detail);
    return true;
}

void KeyboardShortcuts::openNeighbour(int step, bool unreadOnly) {
    PageStack* stack = root_.pageStack();
    auto& open = screenFactories().chat;
    if (!stack || !open) return;
    stack->closeModal();
    auto* current = dynamic_cast<ChatViewController*>(openChat(*stack));
    std::optional<std::int64_t> from;
    if (current) from = current->chatId();
    auto next = neighbour(ChatManager::instance().updateOrderedEntities(), from, step, unreadOnly);
    if (!next) return;
    auto page = open(*next, ChatManager::instance().getById(*next));
    if (stack->sideBySide())
        stack->open(std::move(page));
    else if (current)
        stack->replaceTop(std::move(page));
    else
        stack->push(std::move(page));
}

Gtk::Widget* KeyboardShortcuts::openChat(PageStack& stack) {
    // Side by side the one on the right, whatever has the focus.
    Gtk::Widget* page = stack.sideBySide() ? stack.detailPage() : stack.top();
    return dynamic_cast<ChatViewController*>(page);
}

bool KeyboardShortcuts::onKey(GdkEventKey* event) {
    MainViewController* main = root_.mainScreen();
    PageStack* stack = root_.pageStack();
    if (!main || !stack || main->showsLogin()) return false;
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool alt = modifiers == GDK_MOD1_MASK;
    const bool ctrlShift = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const bool altShift = modifiers == (GDK_MOD1_MASK | GDK_SHIFT_MASK);

    if (modifiers == 0 && key == GDK_KEY_Escape) return back(false);
    // F6 and Shift+F6 go between the panes (of two, either way is the other one).
    if ((modifiers == 0 || modifiers == GDK_SHIFT_MASK) && key == GDK_KEY_F6) return switchPane();
    // F8 takes the divider between them, for the arrows, as in a paned window.
    if (modifiers == 0 && key == GDK_KEY_F8 && stack->sideBySide() && !stack->modal())
        return stack->panes().focusDivider();
    if (alt && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)) return back(true);
    // Ctrl+? (Ctrl+Shift+/ on most layouts).
    if ((modifiers & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_question || (ctrlShift && key == GDK_KEY_slash))) {
        showShortcutsWindow(window_);
        return true;
    }
    if (ctrl && key >= GDK_KEY_1 && key <= GDK_KEY_4) {
        stack->closeModal();
        main->showTab(static_cast<int>(key - GDK_KEY_1));
        main->focusCurrentTab();
        return true;
    }
    if (ctrl && key == GDK_KEY_n) {
        if (!screenFactories().createChat) return false;
        stack->closeModal();
        stack->push(screenFactories().createChat());
        return true;
    }
    // Ctrl+F searches the open chat's messages, Ctrl+Shift+F every chat's.
    if ((ctrl || ctrlShift) && key == GDK_KEY_f) {
        std::optional<std::int64_t> chatId;
        if (auto* chat = dynamic_cast<ChatViewController*>(openChat(*stack)); chat && ctrl && chat->chatId() != 0)
            chatId = chat->chatId();
        MessageSearchViewController::open(*stack, chatId);
        return true;
    }
    if (ctrl && key == GDK_KEY_k) {
        QuickSwitcher::show(*stack);
        return true;
    }
    if ((alt || ctrlShift || altShift) &&
        (key == GDK_KEY_Up || key == GDK_KEY_Down || key == GDK_KEY_KP_Up || key == GDK_KEY_KP_Down)) {
        openNeighbour(key == GDK_KEY_Up || key == GDK_KEY_KP_Up ? -1 : 1, ctrlShift || altShift);
        return true;
    }
    // Arrows with the focus nowhere (after signing in, or a page closed by the mouse) go to the tab's list.
    const bool moves = key == GDK_KEY_Up || key == GDK_KEY_Down || key == GDK_KEY_Home || key == GDK_KEY_End ||
                       key == GDK_KEY_Page_Up || key == GDK_KEY_Page_Down;
    if (modifiers == 0 && moves && window_ && !window_->get_focus() && stack->depth() == 1 && !stack->modal()) {
        main->focusCurrentTab();
        return true;
    }
    return false;
}

}  // namespace korvel
