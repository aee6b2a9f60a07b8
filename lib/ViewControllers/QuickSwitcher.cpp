#include "ViewControllers/QuickSwitcher.h"

#include <glib.h>

#include <algorithm>

#include "Core/Utf8.h"
#include "EntityManagers/ChatManager.h"
#include "ViewControllers/Navigation.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

std::string QuickSwitcher::searchForm(const std::string& text) {
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return {};
    gchar* decomposed = g_utf8_normalize(text.c_str(), static_cast<gssize>(text.size()), G_NORMALIZE_NFKD);
    if (!decomposed) return {};
    std::string bare;
    for (const gchar* p = decomposed; *p; p = utf8Next(p)) {
        gunichar c = g_utf8_get_char(p);
        // The accents are the combining marks the decomposition split off.
        if (g_unichar_ismark(c)) continue;
        char buf[6];
        bare.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
    }
    g_free(decomposed);
    gchar* folded = g_utf8_casefold(bare.c_str(), static_cast<gssize>(bare.size()));
    std::string out = folded ? folded : "";
    g_free(folded);
    return out;
}

std::vector<ChatPtr> QuickSwitcher::matches(const std::vector<ChatPtr>& chats, const std::string& query) {
    // An empty query is found at the start of every name, so the untouched entry lists all chats.
    const std::string needle = searchForm(query);
    std::vector<ChatPtr> out;
    for (const ChatPtr& chat : chats)
        if (chat && searchForm(chat->mainText()).find(needle) != std::string::npos) out.push_back(chat);
    return out;
}

QuickSwitcher::QuickSwitcher(std::function<void(std::int64_t)> open, std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), open_(std::move(open)), close_(std::move(close)) {
    const ATheme& theme = currentTheme();
    addClass(*this, "alert-dialog");
    addClass(*this, "quick-switcher");
    set_size_request(px(theme.scaledSize(360)), -1);
    const int pad = px(theme.scaledSize(16));
    entry_.set_placeholder_text(uiText(Txt::switcherPlaceholder));
    entry_.set_margin_top(pad);
    entry_.set_margin_start(pad);
    entry_.set_margin_end(pad);
    entry_.set_margin_bottom(px(theme.scaledSize(8)));
    entry_.signal_changed().connect([this] { refresh(); });
    // False connects the handler ahead of the entry's own, so the arrows and Enter reach onKey
    // first.
    entry_.signal_key_press_event().connect(sigc::mem_fun(*this, &QuickSwitcher::onKey), false);
    // onKey consumes a plain Enter, so this serves activations that come another way.
    entry_.signal_activate().connect([this] {
        if (auto id = chosenChatId()) open_(*id);
    });
    pack_start(entry_, Gtk::PACK_SHRINK);

    results_.set_selection_mode(Gtk::SELECTION_BROWSE);
    results_.set_can_focus(false);
    results_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (row && row->get_index() >= 0 && std::size_t(row->get_index()) < shown_.size())
            open_(shown_[row->get_index()]);
    });
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_can_focus(false);
    scroller_.set_propagate_natural_height(true);
    // One height while there are matches: the list does not jump as one types.
    scroller_.set_min_content_height(px(theme.scaledSize(320)));
    scroller_.set_max_content_height(px(theme.scaledSize(320)));
    scroller_.set_margin_bottom(px(theme.scaledSize(8)));
    scroller_.add(results_);
    pack_start(scroller_, Gtk::PACK_SHRINK);
    empty_.set_text(uiText(Txt::switcherNoMatch));
    setTextStyle(empty_, TextStyles::listSub);
    empty_.set_margin_bottom(pad);
    // Keeps show_all from revealing the label beside the results; refresh alone decides which of
    // the two is seen.
    empty_.set_no_show_all(true);
    pack_start(empty_, Gtk::PACK_SHRINK);
    show_all();
    refresh();
}

void QuickSwitcher::show(PageStack& stack) {
    PageStack* host = &stack;
    auto switcher = std::make_unique<QuickSwitcher>(
        [host](std::int64_t chatId) {
            host->closeModal();
            auto& open = screenFactories().chat;
            if (!open) return;
            host->openAboveRoot(open(chatId, ChatManager::instance().getById(chatId)));
        },
        [host] { host->closeModal(); });
    Gtk::Entry* entry = &switcher->entry();
    stack.showModal(std::move(switcher));
    entry->grab_focus();
}

void QuickSwitcher::refresh() {
    // The rows come from plain new, so removing one does not free it. The loop runs over a copy of
    // the child list.
    for (Gtk::Widget* row : results_.get_children()) {
        results_.remove(*row);
        delete row;
    }
    shown_.clear();
    for (const ChatPtr& chat : matches(ChatManager::instance().updateOrderedEntities(), entry_.get_text())) {
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_text(chat->mainText());  // plain text: names come from other users
        label->set_xalign(0);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        setTextStyle(*label, TextStyles::listMain);
        label->set_margin_start(px(currentTheme().scaledSize(16)));
        label->set_margin_end(px(currentTheme().scaledSize(16)));
        label->set_margin_top(px(currentTheme().scaledSize(6)));
        label->set_margin_bottom(px(currentTheme().scaledSize(6)));
        auto* row = new Gtk::ListBoxRow();
        row->set_can_focus(false);
        row->add(*label);
        row->show_all();
        results_.append(*row);
        shown_.push_back(chat->id());
    }
    scroller_.set_visible(!shown_.empty());
    empty_.set_visible(shown_.empty());
    // Each edit chooses the first match again; -1 stands for no choice.
    choose(shown_.empty() ? -1 : 0);
}

void QuickSwitcher::choose(int index) {
    chosen_ = index;
    if (index < 0) {
        results_.unselect_all();
        return;
    }
    if (Gtk::ListBoxRow* row = results_.get_row_at_index(index)) {
        results_.select_row(*row);
        // Keeps the chosen row in view.
        auto adjustment = scroller_.get_vadjustment();
        Gtk::Allocation a = row->get_allocation();
        // A row just appended has no real height before the next layout, so only laid out rows are
        // scrolled to. With a page of 320 at 0, a row from 330 to 366 moves the view to 46.
        if (a.get_height() > 1) adjustment->clamp_page(a.get_y(), a.get_y() + a.get_height());
    }
}

std::optional<std::int64_t> QuickSwitcher::chosenChatId() const {
    if (chosen_ < 0 || std::size_t(chosen_) >= shown_.size()) return std::nullopt;
    return shown_[std::size_t(chosen_)];
}

bool QuickSwitcher::onKey(GdkEventKey* event) {
    // The mask leaves out Caps Lock and Num Lock, so these do not disable the keys.
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
    const int count = static_cast<int>(shown_.size());
    switch (event->keyval) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            // Stops at the ends without wrapping: of three rows, Down on index 2 stays there. The
            // key is consumed even with no rows.
            if (count > 0) choose(std::max(chosen_ - 1, 0));
            return true;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            if (count > 0) choose(std::min(chosen_ + 1, count - 1));
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            if (auto id = chosenChatId()) open_(*id);
            return true;
        case GDK_KEY_Escape: close_(); return true;
        default: return false;
    }
}

}  // namespace korvel
