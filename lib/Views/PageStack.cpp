#include "Views/PageStack.h"

#include <glibmm/main.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "Views/Accessibility.h"
#include "Views/Icons.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {
PageStack*& currentStack() {
    static PageStack* stack = nullptr;
    return stack;
}
}  // namespace

void PageStack::WeakWidget::set(GtkWidget* widget) {
    if (widget == widget_) return;
    if (widget_) g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
    widget_ = widget;
    if (widget_) g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
}

PageStack::PageStack(std::unique_ptr<Gtk::Widget> root) {
    panes_.set_hexpand(true);
    panes_.set_vexpand(true);
    add(panes_);
    panes_.show();
    panes_.onFoldChanged = [this](bool focusHidden) {
        // Folding hid the pane with the focus: the page shown takes it, as if
        // it had been opened in one column.
        tellPages();
        if (focusHidden) focusTopPage();
        if (onLayoutChanged) onLayoutChanged();
    };
    // Each page's last focus, for when it is shown again.
    signal_hierarchy_changed().connect([this](Gtk::Widget*) { watchFocus(); });
    buildEmptyState();

    barrier_.set_visible_window(true);
    // Not a stop itself: the focus goes to the dialog's controls.
    barrier_.set_can_focus(false);
    barrier_.set_no_show_all(true);
    addClass(barrier_, "dialog-barrier");
    barrier_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);
    barrier_.signal_button_press_event().connect([this](GdkEventButton* event) {
        // Presses inside the dialog stop at its frame: this is the dimmed area.
        if (modal_ && event->type == GDK_BUTTON_PRESS) closeModal();
        return true;
    });
    barrier_.signal_key_press_event().connect([this](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_Escape) return false;
        closeModal();
        return true;
    });
    modalFrame_.set_halign(Gtk::ALIGN_CENTER);
    modalFrame_.set_valign(Gtk::ALIGN_CENTER);
    modalFrame_.add_events(Gdk::BUTTON_PRESS_MASK);
    modalFrame_.signal_button_press_event().connect([](GdkEventButton*) { return true; });
    barrier_.add(modalFrame_);
    modalFrame_.show();
    add_overlay(barrier_);

    push(std::move(root), Side::list);
    currentStack() = this;
}

void PageStack::buildEmptyState() {
    // Side by side, before the list opens anything.
    addClass(empty_, "page");
    addClass(empty_, "pane-empty");
    const ATheme& theme = currentTheme();
    auto* icon = Gtk::make_managed<IconView>(Icon::chatBubble, px(theme.scaledSize(64)),
                                             (theme.getTextColor(TextStyles::listSub) & 0x00FFFFFF) | 0x66000000);
    hideFromScreenReader(*icon);
    emptyText_.set_text(uiText(Txt::noChatSelected));
    setTextStyle(emptyText_, TextStyles::listSub);
    emptyText_.set_margin_top(px(theme.getBoxPadding(Sizes::medium)));
    // The bar goes on above it, as above a conversation.
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    addClass(*bar, "appbar");
    bar->set_size_request(-1, px(theme.scaledSize(56)));
    empty_.pack_start(*bar, Gtk::PACK_SHRINK);
    auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    centre->set_valign(Gtk::ALIGN_CENTER);
    centre->set_halign(Gtk::ALIGN_CENTER);
    centre->set_vexpand(true);
    icon->set_halign(Gtk::ALIGN_CENTER);
    centre->pack_start(*icon, Gtk::PACK_SHRINK);
    centre->pack_start(emptyText_, Gtk::PACK_SHRINK);
    empty_.pack_start(*centre, Gtk::PACK_EXPAND_WIDGET);
    empty_.show_all();
    // Reached by F6 only, to be read; no stop for Tab.
    empty_.set_can_focus(false);
    empty_.signal_focus_out_event().connect([this](GdkEventFocus*) {
        empty_.set_can_focus(false);
        return false;
    });
    setAccessibleRole(empty_, ATK_ROLE_PANEL);
    setAccessibleName(empty_, emptyText_.get_text());
    panes_.detailStack().add(empty_);
    setAccessibleRole(panes_.pane(Side::list), ATK_ROLE_PANEL);
    setAccessibleRole(panes_.pane(Side::detail), ATK_ROLE_PANEL);
}

PageStack::~PageStack() {
    discardIdle_.disconnect();
    focusWatch_.disconnect();
    rememberBeforeModal(nullptr);
    if (currentStack() == this) currentStack() = nullptr;
    panes_.onFoldChanged = nullptr;
    onLayoutChanged = nullptr;
    // Pages above the main screen go first, as if closed (each leaves its parent as it goes).
    modal_.reset();
    // Hidden first, bottom up: the stack then shows no page below the one
    // leaving, and screen readers are not handed pages about to go.
    for (auto& page : pages_) page->hide();
    while (!pages_.empty()) pages_.pop_back();
    lastFocus_.clear();
}

PageStack* PageStack::current() {
    return currentStack();
}

PageStack* PageStack::of(Gtk::Widget& widget) {
    for (Gtk::Widget* w = &widget; w; w = w->get_parent())
        if (auto* stack = dynamic_cast<PageStack*>(w)) return stack;
    return current();
}

void PageStack::push(std::unique_ptr<Gtk::Widget> page, Side side) {
    if (pages_.empty()) side = Side::list;  // the main screen
    const bool hadFocus = focusInPanes();
    (side == Side::list ? panes_.listStack() : panes_.detailStack()).add(*page);
    page->show();
    pages_.push_back(std::move(page));
    sides_.push_back(side);
    lastFocus_.push_back(std::make_unique<WeakWidget>());
    // The page puts the focus where it wants it as it maps; a stack holding
    // the focus then moves it on by one from there: it goes back.
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    Gtk::Widget* wanted = nullptr;
    sigc::connection watch;
    if (window)
        watch = window->signal_set_focus().connect([&](Gtk::Widget* focus) {
            if (!wanted && focus) wanted = focus;
        });
    showTop();
    watch.disconnect();
    if (wanted && wanted != windowFocus() && wanted->get_mapped() && wanted->is_ancestor(*pages_.back()))
        wanted->grab_focus();
    // The focus goes with what was opened, from the page beside it too.
    Gtk::Widget* focus = windowFocus();
    if (hadFocus && get_mapped() && (!focus || !focus->is_ancestor(*pages_.back()))) focusTopPage();
}

std::unique_ptr<Gtk::Widget> PageStack::takeTop() {
    std::unique_ptr<Gtk::Widget> page = std::move(pages_.back());
    pages_.pop_back();
    sides_.pop_back();
    lastFocus_.pop_back();
    // A dialog asks about its page: its answer must not reach a closed one.
    if (modal_ && modalOwner_ == page.get()) closeModal();
    return page;
}

void PageStack::pop() {
    if (pages_.size() <= 1) return;
    const bool hadFocus = focusInPanes();
    std::unique_ptr<Gtk::Widget> page = takeTop();
    // The focus goes back to the control it had on the page below.
    showTop();
    removeFromPane(*page);
    discard(std::move(page));
    settleFocus(hadFocus);
}

void PageStack::replaceTop(std::unique_ptr<Gtk::Widget> page) {
    if (pages_.size() <= 1) {
        push(std::move(page));
        return;
    }
    std::unique_ptr<Gtk::Widget> old = takeTop();
    push(std::move(page));
    removeFromPane(*old);
    discard(std::move(old));
}

void PageStack::popToRoot() {
    while (pages_.size() > 1) pop();
}

void PageStack::close(Gtk::Widget& page) {
    if (pages_.size() <= 1 || &page == pages_.front().get()) return;
    if (&page == pages_.back().get()) {
        pop();
        return;
    }
    std::size_t index = 1;
    while (index < pages_.size() && pages_[index].get() != &page) ++index;
    if (index == pages_.size()) return;
    const bool hadFocus = focusInPanes();
    std::unique_ptr<Gtk::Widget> gone = std::move(pages_[index]);
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(index));
    sides_.erase(sides_.begin() + static_cast<std::ptrdiff_t>(index));
    lastFocus_.erase(lastFocus_.begin() + static_cast<std::ptrdiff_t>(index));
    if (modal_ && modalOwner_ == gone.get()) closeModal();
    showTop();
    removeFromPane(*gone);
    discard(std::move(gone));
    settleFocus(hadFocus);
}

void PageStack::open(std::unique_ptr<Gtk::Widget> page) {
    std::size_t listTop = 0;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (sides_[i] == Side::list) listTop = i;
    replaceAbove(listTop, std::move(page));
}

void PageStack::openAboveRoot(std::unique_ptr<Gtk::Widget> page) {
    replaceAbove(0, std::move(page));
}

void PageStack::replaceAbove(std::size_t index, std::unique_ptr<Gtk::Widget> page) {
    // The new page first, so the focus and the right pane go straight to it.
    std::vector<std::unique_ptr<Gtk::Widget>> old;
    while (pages_.size() > index + 1) old.push_back(takeTop());
    push(std::move(page));
    for (auto& gone : old) {
        removeFromPane(*gone);
        discard(std::move(gone));
    }
}

void PageStack::removeFromPane(Gtk::Widget& page) {
    if (auto* parent = dynamic_cast<Gtk::Container*>(page.get_parent())) parent->remove(page);
}

void PageStack::showTop() {
    rememberFocus();
    Gtk::Widget* right = detailPage();
    panes_.listStack().set_visible_child(*listPage());
    panes_.detailStack().set_visible_child(right ? *right : static_cast<Gtk::Widget&>(empty_));
    panes_.showPane(sides_.back());
    tellPages();
    if (onLayoutChanged) onLayoutChanged();
}

PageStack::Side PageStack::sideOf(const Gtk::Widget& page) const {
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].get() == &page) return sides_[i];
    return Side::detail;
}

Gtk::Widget* PageStack::listPage() const {
    for (std::size_t i = pages_.size(); i-- > 0;)
        if (sides_[i] == Side::list) return pages_[i].get();
    return nullptr;
}

std::vector<Gtk::Widget*> PageStack::detailPages() const {
    std::vector<Gtk::Widget*> pages;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (sides_[i] == Side::detail) pages.push_back(pages_[i].get());
    return pages;
}

Gtk::Widget* PageStack::detailPage() const {
    for (std::size_t i = pages_.size(); i-- > 0;)
        if (sides_[i] == Side::detail) return pages_[i].get();
    return nullptr;
}

void PageStack::setTwoPanesAllowed(bool allowed) {
    if (panes_.twoPanesAllowed() == allowed) return;
    panes_.setTwoPanesAllowed(allowed);
    tellPages();
}

bool PageStack::besideList(const Gtk::Widget& page) const {
    if (!panes_.sideBySide()) return false;
    for (std::size_t i = 1; i < pages_.size(); ++i)
        if (pages_[i].get() == &page) return sides_[i] == Side::detail && sides_[i - 1] == Side::list;
    return false;
}

void PageStack::tellPages() {
    for (std::size_t i = 1; i < pages_.size(); ++i)
        if (auto* page = dynamic_cast<PaneAwarePage*>(pages_[i].get())) page->setBesideList(besideList(*pages_[i]));
    renamePanes();
}

void PageStack::renamePanes() {
    auto nameOf = [](Gtk::Widget* page) {
        auto* aware = dynamic_cast<PaneAwarePage*>(page);
        return aware ? aware->paneName() : std::string();
    };
    setAccessibleName(panes_.pane(Side::list), nameOf(listPage()));
    Gtk::Widget* right = detailPage();
    setAccessibleName(panes_.pane(Side::detail), right ? nameOf(right) : emptyText_.get_text().raw());
}

Gtk::Widget* PageStack::pageWithFocus() const {
    Gtk::Widget* focus = windowFocus();
    if (!focus) return nullptr;
    for (std::size_t i = pages_.size(); i-- > 0;)
        if (focus == pages_[i].get() || focus->is_ancestor(*pages_[i])) return pages_[i].get();
    return nullptr;
}

bool PageStack::focusPane(Side side, bool orFirstControl) {
    if (!panes_.sideBySide() || modal_) return false;
    Gtk::Widget* page = side == Side::list ? listPage() : detailPage();
    if (!page) {
        empty_.set_can_focus(true);
        empty_.grab_focus();
        return empty_.is_focus();
    }
    std::size_t index = 0;
    while (pages_[index].get() != page) ++index;
    GtkWidget* last = lastFocus_[index]->get();
    if (last && gtk_widget_is_ancestor(last, page->gobj()) && gtk_widget_get_mapped(last) &&
        gtk_widget_is_sensitive(last) && gtk_widget_get_can_focus(last)) {
        if (GTK_IS_ENTRY(last))
            gtk_entry_grab_focus_without_selecting(GTK_ENTRY(last));
        else
            gtk_widget_grab_focus(last);
        return true;
    }
    return orFirstControl && page->child_focus(Gtk::DIR_TAB_FORWARD);
}

bool PageStack::focusInPanes() const {
    Gtk::Widget* focus = windowFocus();
    return focus && focus->is_ancestor(const_cast<AdaptivePanes&>(panes_));
}

void PageStack::rememberFocus() {
    Gtk::Widget* focus = windowFocus();
    if (!focus) return;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (focus == pages_[i].get() || focus->is_ancestor(*pages_[i])) lastFocus_[i]->set(focus->gobj());
}

void PageStack::watchFocus() {
    focusWatch_.disconnect();
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (!window) return;
    focusWatch_ = window->signal_set_focus().connect(
        [this](Gtk::Widget* focus) {
            if (focus) rememberFocus();
        },
        /*after=*/true);
}

void PageStack::settleFocus(bool hadFocus) {
    if (!hadFocus || !get_mapped()) return;
    Gtk::Widget* focus = windowFocus();
    if (!focus || !focus->get_mapped()) focusTopPage();
}

void PageStack::focusTopPage() {
    if (!get_mapped() || modal_) return;
    Gtk::Widget& top = *pages_.back();
    GtkWidget* last = lastFocus_.back()->get();
    if (last && gtk_widget_is_ancestor(last, top.gobj()) && gtk_widget_get_mapped(last) &&
        gtk_widget_is_sensitive(last) && gtk_widget_get_can_focus(last)) {
        if (GTK_IS_ENTRY(last))
            gtk_entry_grab_focus_without_selecting(GTK_ENTRY(last));
        else
            gtk_widget_grab_focus(last);
        return;
    }
    top.child_focus(Gtk::DIR_TAB_FORWARD);
}

void PageStack::showModal(std::unique_ptr<Gtk::Widget> dialog) {
    closeModal();
    modal_ = std::move(dialog);
    modalOwner_ = pages_.back().get();
    Gtk::Widget* before = windowFocus();
    rememberBeforeModal(before && !before->is_ancestor(barrier_) ? before->gobj() : nullptr);
    modalFrame_.add(*modal_);
    modal_->show();
    barrier_.show();
    panes_.setDividerEnabled(false);
    // A dialog that put the focus on one of its controls as it appeared keeps it.
    Gtk::Widget* focus = windowFocus();
    if (!focus || !focus->is_ancestor(*modal_)) {
        if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
        modal_->child_focus(Gtk::DIR_TAB_FORWARD);
    }
}

void PageStack::closeModal() {
    if (!modal_) return;
    Gtk::Widget* focus = windowFocus();
    const bool hadFocus = !focus || focus->is_ancestor(barrier_);
    modalOwner_ = nullptr;
    modalFrame_.remove();
    barrier_.hide();
    panes_.setDividerEnabled(true);
    discard(std::move(modal_));
    GtkWidget* before = focusBeforeModal_;
    rememberBeforeModal(nullptr);
    if (hadFocus) restoreFocus(before ? Glib::wrap(before) : nullptr);
}

bool PageStack::on_focus(Gtk::DirectionType direction) {
    if (!modal_) return Gtk::Overlay::on_focus(direction);
    return modalFrame_.child_focus(direction);
}

Gtk::Widget* PageStack::windowFocus() const {
    auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel());
    return window ? const_cast<Gtk::Window*>(window)->get_focus() : nullptr;
}

void PageStack::rememberBeforeModal(GtkWidget* widget) {
    if (focusBeforeModal_) g_object_remove_weak_pointer(G_OBJECT(focusBeforeModal_), (gpointer*)&focusBeforeModal_);
    focusBeforeModal_ = widget;
    if (focusBeforeModal_) g_object_add_weak_pointer(G_OBJECT(focusBeforeModal_), (gpointer*)&focusBeforeModal_);
}

void PageStack::restoreFocus(Gtk::Widget* widget) {
    if (!get_mapped()) return;
    if (widget && widget->get_mapped() && widget->is_sensitive() && widget->get_can_focus() &&
        widget->is_ancestor(panes_)) {
        widget->grab_focus();
        return;
    }
    pages_.back()->child_focus(Gtk::DIR_TAB_FORWARD);
}

void PageStack::discard(std::unique_ptr<Gtk::Widget> widget) {
    discarded_.push_back(std::move(widget));
    if (discardIdle_.connected()) return;
    discardIdle_ = Glib::signal_idle().connect([this] {
        discarded_.clear();
        return false;
    });
}

}  // namespace korvel
