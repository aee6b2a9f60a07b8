#include "Views/PageStack.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include "Views/Style.h"

namespace korvel {

namespace {
PageStack*& currentStack() {
    static PageStack* stack = nullptr;
    return stack;
}
}  // namespace

PageStack::PageStack(std::unique_ptr<Gtk::Widget> root) {
    stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);
    add(stack_);
    stack_.show();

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

    push(std::move(root));
    currentStack() = this;
}

PageStack::~PageStack() {
    discardIdle_.disconnect();
    rememberBeforeModal(nullptr);
    if (currentStack() == this) currentStack() = nullptr;
    // Pages above the main screen go first, as if closed (each leaves its parent as it goes).
    modal_.reset();
    // Hidden first, bottom up: the stack then shows no page below the one
    // leaving, and screen readers are not handed pages about to go.
    for (auto& page : pages_) page->hide();
    while (!pages_.empty()) pages_.pop_back();
}

PageStack* PageStack::current() {
    return currentStack();
}

PageStack* PageStack::of(Gtk::Widget& widget) {
    for (Gtk::Widget* w = &widget; w; w = w->get_parent())
        if (auto* stack = dynamic_cast<PageStack*>(w)) return stack;
    return current();
}

void PageStack::push(std::unique_ptr<Gtk::Widget> page) {
    stack_.add(*page);
    page->show();
    pages_.push_back(std::move(page));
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
}

std::unique_ptr<Gtk::Widget> PageStack::takeTop() {
    std::unique_ptr<Gtk::Widget> page = std::move(pages_.back());
    pages_.pop_back();
    // A dialog asks about its page: its answer must not reach a closed one.
    if (modal_ && modalOwner_ == page.get()) closeModal();
    return page;
}

void PageStack::pop() {
    if (pages_.size() <= 1) return;
    std::unique_ptr<Gtk::Widget> page = takeTop();
    // The stack gives the focus back to the control it had on the page below.
    showTop();
    stack_.remove(*page);
    discard(std::move(page));
    if (!windowFocus()) restoreFocus(nullptr);
}

void PageStack::replaceTop(std::unique_ptr<Gtk::Widget> page) {
    if (pages_.size() <= 1) {
        push(std::move(page));
        return;
    }
    std::unique_ptr<Gtk::Widget> old = takeTop();
    push(std::move(page));
    stack_.remove(*old);
    discard(std::move(old));
}

void PageStack::popToRoot() {
    while (pages_.size() > 1) pop();
}

void PageStack::showTop() {
    stack_.set_visible_child(*pages_.back());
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
        widget->is_ancestor(*pages_.back())) {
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
