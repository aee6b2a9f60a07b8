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
    barrier_.set_can_focus(true);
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
    showTop();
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
    showTop();
    stack_.remove(*page);
    discard(std::move(page));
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
    modalFrame_.add(*modal_);
    modal_->show();
    barrier_.show();
    // A dialog that put the focus on one of its controls as it appeared keeps it.
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    if (!focus || !focus->is_ancestor(*modal_)) barrier_.grab_focus();
}

void PageStack::closeModal() {
    if (!modal_) return;
    modalOwner_ = nullptr;
    modalFrame_.remove();
    barrier_.hide();
    discard(std::move(modal_));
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
