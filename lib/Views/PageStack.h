#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <memory>
#include <vector>

namespace korvel {

// The window's navigation: a stack of full-window pages above the main screen
// (push, pop, replace, back to the main screen), and at most one modal dialog
// over everything. Pages and dialogs are owned here; a removed one is destroyed
// on the next main-loop turn, so a page may close itself from its own handler.
class PageStack : public Gtk::Overlay {
public:
    explicit PageStack(std::unique_ptr<Gtk::Widget> root);
    ~PageStack() override;

    void push(std::unique_ptr<Gtk::Widget> page);
    // Closes the top page; the main screen stays.
    void pop();
    void replaceTop(std::unique_ptr<Gtk::Widget> page);
    // Closes every page above the main screen.
    void popToRoot();
    std::size_t depth() const { return pages_.size(); }
    Gtk::Widget* top() const { return pages_.back().get(); }
    Gtk::Widget* root() const { return pages_.front().get(); }

    // Shows `dialog` modally over the window, replacing any open dialog. A press
    // on the dimmed area around it, or Escape, closes it. The dialog belongs to
    // the top page: it closes with that page.
    void showModal(std::unique_ptr<Gtk::Widget> dialog);
    void closeModal();
    Gtk::Widget* modal() const { return modal_.get(); }

    // The page stack that contains `widget`, or the window's current one.
    static PageStack* of(Gtk::Widget& widget);
    static PageStack* current();

protected:
    // Tab and Shift+Tab stay inside an open dialog.
    bool on_focus(Gtk::DirectionType direction) override;

private:
    void showTop();
    Gtk::Widget* windowFocus() const;
    // Puts the focus on `widget` while it is alive and shown, else on the top
    // page's first control.
    void restoreFocus(Gtk::Widget* widget);
    void rememberBeforeModal(GtkWidget* widget);
    void discard(std::unique_ptr<Gtk::Widget> widget);
    // Takes the top page off the stack, and the dialog that belongs to it.
    std::unique_ptr<Gtk::Widget> takeTop();

    Gtk::Stack stack_;
    std::vector<std::unique_ptr<Gtk::Widget>> pages_;
    Gtk::EventBox barrier_;
    Gtk::EventBox modalFrame_;  // swallows presses inside the dialog
    std::unique_ptr<Gtk::Widget> modal_;
    Gtk::Widget* modalOwner_ = nullptr;  // the page the dialog was opened on
    // The control that had the focus before the dialog opened; cleared by GLib when it is freed.
    GtkWidget* focusBeforeModal_ = nullptr;
    std::vector<std::unique_ptr<Gtk::Widget>> discarded_;
    sigc::connection discardIdle_;
};

}  // namespace korvel
