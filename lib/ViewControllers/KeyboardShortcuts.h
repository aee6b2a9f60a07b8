#pragma once

#include <gtkmm/window.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "Entities/Chat.h"

namespace korvel {

class PageStack;
class ReloadApplicationController;

// The window-wide keys: back (Escape, Alt+Left; side by side Escape in a
// conversation goes to its row), the other pane (F6, Shift+F6), the divider
// (F8), tabs (Ctrl+1…4), a new chat
// (Ctrl+N), the quick switcher (Ctrl+K), the previous/next chat (Alt+Up/Down)
// and unread chat (Alt+Shift+Up/Down, Ctrl+Shift+Up/Down), the shortcuts window (Ctrl+?).
class KeyboardShortcuts {
public:
    explicit KeyboardShortcuts(ReloadApplicationController& root);
    ~KeyboardShortcuts();

    // Listens to `window`'s keys (none for nullptr), instead of the previous window's.
    void attach(Gtk::Window* window);

    // The chat after (`step` 1) or before (-1) the one with id `from` in `chats`,
    // only chats with unread messages when `unreadOnly`; without `from`, the
    // first such chat from the matching end.
    static std::optional<std::int64_t> neighbour(const std::vector<ChatPtr>& chats, std::optional<std::int64_t> from,
                                                 int step, bool unreadOnly);

private:
    bool onKey(GdkEventKey* event);
    bool back(bool closeMenus);
    void openNeighbour(int step, bool unreadOnly);
    // The focus on the list pane: the row of `chatId` on the chat tab.
    void focusList(std::optional<std::int64_t> chatId);
    // F6: the focus to the other pane, side by side.
    bool switchPane();
    // The conversation open now, or nullptr.
    static Gtk::Widget* openChat(PageStack& stack);

    ReloadApplicationController& root_;
    Gtk::Window* window_ = nullptr;
    sigc::connection keyPress_;
};

}  // namespace korvel
