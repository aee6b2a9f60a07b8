#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Entities/Chat.h"

namespace korvel {

class PageStack;

// A small search over the chats by name, most recent first: arrows choose,
// Enter opens the chosen chat, Escape closes.
class QuickSwitcher : public Gtk::Box {
public:
    explicit QuickSwitcher(std::function<void(std::int64_t chatId)> open, std::function<void()> close);

    // Opens the switcher as `stack`'s dialog; a chosen chat opens above the main screen.
    static void show(PageStack& stack);

    // The chats whose name contains `query`, accents and case aside, in their order.
    static std::vector<ChatPtr> matches(const std::vector<ChatPtr>& chats, const std::string& query);
    // `text` without accents, case folded: the form names and queries are compared in.
    static std::string searchForm(const std::string& text);

    Gtk::Entry& entry() { return entry_; }
    std::vector<std::int64_t> shownChatIds() const { return shown_; }
    std::optional<std::int64_t> chosenChatId() const;

private:
    void refresh();
    void choose(int index);
    bool onKey(GdkEventKey* event);

    std::function<void(std::int64_t)> open_;
    std::function<void()> close_;
    Gtk::Entry entry_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox results_;
    Gtk::Label empty_;
    std::vector<std::int64_t> shown_;
    int chosen_ = -1;
};

}  // namespace korvel
