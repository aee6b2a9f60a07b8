#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Views/AdaptivePanes.h"

namespace korvel {

// A page that shows whether it stands beside the list (side by side, the
// first page the list opened) or in one column, to hide its way back.
class PaneAwarePage {
public:
    virtual ~PaneAwarePage() = default;
    virtual void setBesideList(bool besideList) = 0;
    // What a screen reader calls the pane while it shows this page ("Chats",
    // "Conversation with Anna Schmidt"); empty for none of its own.
    virtual std::string paneName() const { return {}; }
};

// The window's navigation: a stack of pages above the main screen (push, pop,
// replace, back to the main screen), and at most one modal dialog over
// everything. In one column the top page fills the window. Side by side the
// main screen and the pages on its side are on the left, the pages it opens
// on the right (or, with none, a calm empty state); folding shows the top
// page. Pages and dialogs are owned here; a removed one is destroyed on the
// next main-loop turn, so a page may close itself from its own handler.
class PageStack : public Gtk::Overlay {
public:
    using Side = AdaptivePanes::Side;

    explicit PageStack(std::unique_ptr<Gtk::Widget> root);
    ~PageStack() override;

    // A page on the right side by side, or one of the list's (the search).
    void push(std::unique_ptr<Gtk::Widget> page, Side side = Side::detail);
    // Closes the top page; the main screen stays.
    void pop();
    void replaceTop(std::unique_ptr<Gtk::Widget> page);
    // Closes every page above the main screen.
    void popToRoot();
    // Closes `page` wherever it is (not the main screen); those above it stay.
    void close(Gtk::Widget& page);
    // What the list opens: in place of the pages it opened before (those
    // above the list's top page); in one column that is a push.
    void open(std::unique_ptr<Gtk::Widget> page);
    // In place of every page above the main screen (a chat a notification opens).
    void openAboveRoot(std::unique_ptr<Gtk::Widget> page);
    std::size_t depth() const { return pages_.size(); }
    Gtk::Widget* top() const { return pages_.back().get(); }
    Gtk::Widget* root() const { return pages_.front().get(); }
    Side sideOf(const Gtk::Widget& page) const;
    // The page the right pane shows (or would, folded), if any.
    Gtk::Widget* detailPage() const;
    // The page the left pane shows: the main screen or one of its side.
    Gtk::Widget* listPage() const;
    // The pages on the right side, from the bottom.
    std::vector<Gtk::Widget*> detailPages() const;

    // Side by side and the first page the list opened (none below it on the right).
    bool besideList(const Gtk::Widget& page) const;
    // Both panes are shown.
    bool sideBySide() const { return panes_.sideBySide(); }
    // The page that holds the focus, if any.
    Gtk::Widget* pageWithFocus() const;
    // Side by side: the focus to the page of that pane, where it was last
    // (the empty state takes it too, to be read); false when it cannot go.
    bool focusPane(Side side, bool orFirstControl = true);
    // The panes' names for a screen reader, after a page's changed.
    void renamePanes();
    AdaptivePanes& panes() { return panes_; }
    // The sign-in screen stands alone: one pane whatever the width.
    void setTwoPanesAllowed(bool allowed);
    // Called after the panes folded or unfolded, or a page was shown.
    std::function<void()> onLayoutChanged;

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
    // The focus was on a page no longer shown: the top page takes it, where
    // it had it last, else on its first control.
    void focusTopPage();
    // After a page closed: the focus it held goes to the top page.
    void settleFocus(bool hadFocus);
    bool focusInPanes() const;
    void rememberFocus();
    void watchFocus();
    void tellPages();
    void removeFromPane(Gtk::Widget& page);
    void replaceAbove(std::size_t index, std::unique_ptr<Gtk::Widget> page);
    void buildEmptyState();
    void rememberBeforeModal(GtkWidget* widget);
    void discard(std::unique_ptr<Gtk::Widget> widget);
    // Takes the top page off the stack, and the dialog that belongs to it.
    std::unique_ptr<Gtk::Widget> takeTop();

    AdaptivePanes panes_;
    Gtk::Box empty_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label emptyText_;
    std::vector<std::unique_ptr<Gtk::Widget>> pages_;
    std::vector<Side> sides_;  // of each page
    // A widget while it lives (GLib clears it when the widget is freed).
    class WeakWidget {
    public:
        WeakWidget() = default;
        WeakWidget(const WeakWidget&) = delete;
        WeakWidget& operator=(const WeakWidget&) = delete;
        ~WeakWidget() { set(nullptr); }
        void set(GtkWidget* widget);
        GtkWidget* get() const { return widget_; }

    private:
        GtkWidget* widget_ = nullptr;
    };
    // Where each page had the focus last.
    std::vector<std::unique_ptr<WeakWidget>> lastFocus_;
    Gtk::EventBox barrier_;
    Gtk::EventBox modalFrame_;  // swallows presses inside the dialog
    std::unique_ptr<Gtk::Widget> modal_;
    Gtk::Widget* modalOwner_ = nullptr;  // the page the dialog was opened on
    // The control that had the focus before the dialog opened; cleared by GLib when it is freed.
    GtkWidget* focusBeforeModal_ = nullptr;
    std::vector<std::unique_ptr<Gtk::Widget>> discarded_;
    sigc::connection discardIdle_;
    sigc::connection focusWatch_;
};

}  // namespace korvel
