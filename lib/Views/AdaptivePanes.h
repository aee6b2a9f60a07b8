#pragma once

#include <gtkmm/bin.h>
#include <gtkmm/stack.h>

#include <functional>
#include <optional>

namespace korvel {

// A pane of the leaflet: its content's minimum width, and the natural width
// the leaflet gives it when the panes stand side by side.
class PaneFrame : public Gtk::Bin {
public:
    void setNaturalWidth(std::optional<int> width);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    std::optional<int> natural_;
};

// The line between the panes. It is dragged (the panes take the presses a
// few pixels either side of it), or moved by the arrows after F8; it is no
// stop for Tab.
class PaneDivider : public Gtk::Widget {
public:
    PaneDivider();
    ~PaneDivider() override;
    // The list pane's width now, and each width a key asks for.
    std::function<int()> currentWidth;
    std::function<void(int width)> onMoved;
    std::function<void()> onDone;
    // F8: the arrows move the divider until Enter, Escape or Tab give the
    // focus back where it was.
    bool takeFocus();

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_focus_out_event(GdkEventFocus* event) override;

private:
    void giveFocusBack();
    GtkWidget* focusBefore_ = nullptr;  // cleared by GLib when freed
};

// The window's two panes: the main screen on the left and what it opens on
// the right while the window is wide enough for both, one of them filling the
// window when it is not. Folding and unfolding move no widget (libhandy's
// leaflet shows or hides its children), so pages keep their state, their
// scroll position and the focus.
class AdaptivePanes : public Gtk::Bin {
public:
    enum class Side { list, detail };

    AdaptivePanes();
    ~AdaptivePanes() override;

    Gtk::Stack& listStack() { return listStack_; }
    Gtk::Stack& detailStack() { return detailStack_; }
    Gtk::Widget& pane(Side side) { return side == Side::list ? static_cast<Gtk::Widget&>(list_) : detail_; }

    // Both panes are shown.
    bool sideBySide() const;
    // The pane shown in one column.
    void showPane(Side side);
    // F8: the divider takes the focus for the arrows.
    bool focusDivider() { return sideBySide() && divider_.takeFocus(); }
    // While a dialog is over the window the divider takes no presses.
    void setDividerEnabled(bool enabled);
    // While false (the sign-in screen) the left pane fills the window alone.
    void setTwoPanesAllowed(bool allowed);
    bool twoPanesAllowed() const { return allowed_; }

    // The list pane's width side by side: the one asked for (dragged, or
    // remembered), within its minimum and half the window, leaving the
    // conversation its minimum.
    void setListWidth(int width);
    int listWidthFor(int windowWidth) const;
    // What the list pane's controls need (the four tabs, a row's picture,
    // name and time), and what a conversation needs.
    int minListWidth() const;
    static int minDetailWidth();
    static int defaultListWidth();
    static int dividerWidth();
    // Below this width the panes fold into one column: their minimums together.
    int breakpoint() const { return minListWidth() + dividerWidth() + minDetailWidth(); }

    // After the panes folded or unfolded. `focusHidden` tells the focus was
    // in the pane that folding hid: it is nowhere now.
    std::function<void(bool focusHidden)> onFoldChanged;
    // When a drag of the divider ends, with the width it left.
    std::function<void(int width)> onListWidthChosen;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    void on_realize() override;
    void on_unrealize() override;
    void on_map() override;
    void on_unmap() override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    void applyShown();
    void onLeafletFolded();
    // The band over the divider that takes the pointer, in the window the
    // panes draw in (the leaflet clips each pane, the divider too, to its own).
    void placeGrabBand();
    void showGrabBand();
    void dragTo(int width);
    void dragToPointer(double xRoot);

    GtkWidget* leaflet_ = nullptr;  // this widget's child, destroyed with it
    PaneFrame list_;
    PaneDivider divider_;
    PaneFrame detail_;
    Gtk::Stack listStack_;
    Gtk::Stack detailStack_;
    Side shown_ = Side::list;
    bool allowed_ = true;
    int requested_;
    gulong foldedHandler_ = 0;
    GdkWindow* grabBand_ = nullptr;  // input only; ours while realized
    bool dividerEnabled_ = true;
    bool dragging_ = false;
    double pressX_ = 0;
    int widthAtPress_ = 0;
};

}  // namespace korvel
