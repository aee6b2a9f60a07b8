#include "Views/AdaptivePanes.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/window.h>
#include <handy.h>

#include <algorithm>

#include "Views/Style.h"

namespace korvel {

namespace {

void measureChild(const Gtk::Bin& bin, Gtk::Orientation orientation, int forSize, int& minimum, int& natural) {
    minimum = natural = 0;
    const Gtk::Widget* child = bin.get_child();
    if (!child || !child->get_visible()) return;
    if (orientation == Gtk::ORIENTATION_HORIZONTAL) {
        if (forSize < 0)
            child->get_preferred_width(minimum, natural);
        else
            child->get_preferred_width_for_height(forSize, minimum, natural);
    } else {
        if (forSize < 0)
            child->get_preferred_height(minimum, natural);
        else
            child->get_preferred_height_for_width(forSize, minimum, natural);
    }
}

}  // namespace

void PaneFrame::setNaturalWidth(std::optional<int> width) {
    if (natural_ == width) return;
    natural_ = width;
    queue_resize();
}

Gtk::SizeRequestMode PaneFrame::get_request_mode_vfunc() const {
    const Gtk::Widget* child = get_child();
    return child ? child->get_request_mode() : Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void PaneFrame::get_preferred_width_vfunc(int& minimum, int& natural) const {
    measureChild(*this, Gtk::ORIENTATION_HORIZONTAL, -1, minimum, natural);
    if (natural_) natural = std::max(minimum, *natural_);
}

void PaneFrame::get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const {
    measureChild(*this, Gtk::ORIENTATION_HORIZONTAL, height, minimum, natural);
    if (natural_) natural = std::max(minimum, *natural_);
}

void PaneFrame::get_preferred_height_vfunc(int& minimum, int& natural) const {
    measureChild(*this, Gtk::ORIENTATION_VERTICAL, -1, minimum, natural);
}

void PaneFrame::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    measureChild(*this, Gtk::ORIENTATION_VERTICAL, width, minimum, natural);
}

void PaneFrame::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    if (Gtk::Widget* child = get_child(); child && child->get_visible()) child->size_allocate(allocation);
}

PaneDivider::PaneDivider() {
    set_has_window(false);
    // No stop for Tab: dragged, or moved by the arrows after F8.
    set_can_focus(false);
    add_events(Gdk::KEY_PRESS_MASK | Gdk::FOCUS_CHANGE_MASK);
}

PaneDivider::~PaneDivider() {
    if (focusBefore_) g_object_remove_weak_pointer(G_OBJECT(focusBefore_), reinterpret_cast<gpointer*>(&focusBefore_));
}

void PaneDivider::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = AdaptivePanes::dividerWidth();
}

void PaneDivider::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;
}

bool PaneDivider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // In the accent colour while the arrows move it.
    setSourceColor(cr, has_focus() ? currentTheme().palette().accentColor : currentTheme().palette().separatorColor);
    cr->paint();
    return true;
}

bool PaneDivider::takeFocus() {
    if (!get_mapped()) return false;
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    if (focusBefore_) g_object_remove_weak_pointer(G_OBJECT(focusBefore_), reinterpret_cast<gpointer*>(&focusBefore_));
    focusBefore_ = focus && focus != this ? GTK_WIDGET(focus->gobj()) : nullptr;
    if (focusBefore_) g_object_add_weak_pointer(G_OBJECT(focusBefore_), reinterpret_cast<gpointer*>(&focusBefore_));
    set_can_focus(true);
    grab_focus();
    queue_draw();
    return is_focus();
}

void PaneDivider::giveFocusBack() {
    GtkWidget* before = focusBefore_;
    if (before && gtk_widget_get_mapped(before) && gtk_widget_get_can_focus(before))
        gtk_widget_grab_focus(before);
    else if (auto* parent = get_parent())
        parent->child_focus(Gtk::DIR_TAB_FORWARD);
}

bool PaneDivider::on_key_press_event(GdkEventKey* event) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const int step = modifiers == GDK_CONTROL_MASK ? 40 : 8;
    // The list is on the right in right-to-left languages.
    const int wider = get_direction() == Gtk::TEXT_DIR_RTL ? -1 : 1;
    int delta = 0;
    switch (event->keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: delta = -wider * step; break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: delta = wider * step; break;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home: delta = -100000; break;
        case GDK_KEY_End:
        case GDK_KEY_KP_End: delta = 100000; break;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_Escape:
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
        case GDK_KEY_F8: giveFocusBack(); return true;
        default: return Gtk::Widget::on_key_press_event(event);
    }
    if (currentWidth && onMoved) onMoved(currentWidth() + delta);
    return true;
}

bool PaneDivider::on_focus_out_event(GdkEventFocus* event) {
    // Out of the Tab order again; the width it was left at is kept.
    set_can_focus(false);
    queue_draw();
    if (onDone) onDone();
    return Gtk::Widget::on_focus_out_event(event);
}

AdaptivePanes::AdaptivePanes() : requested_(defaultListWidth()) {
    leaflet_ = hdy_leaflet_new();
    HdyLeaflet* leaflet = HDY_LEAFLET(leaflet_);
    // Pages change at once, as they do in one column.
    hdy_leaflet_set_mode_transition_duration(leaflet, 0);
    hdy_leaflet_set_child_transition_duration(leaflet, 0);
    hdy_leaflet_set_can_swipe_back(leaflet, FALSE);
    hdy_leaflet_set_can_swipe_forward(leaflet, FALSE);
    for (Gtk::Stack* stack : {&listStack_, &detailStack_}) {
        stack->set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
        stack->set_hexpand(true);
        stack->set_vexpand(true);
        stack->show();
    }
    list_.add(listStack_);
    detail_.add(detailStack_);
    detail_.set_hexpand(true);
    gtk_container_add(GTK_CONTAINER(leaflet_), GTK_WIDGET(list_.gobj()));
    gtk_container_add(GTK_CONTAINER(leaflet_), GTK_WIDGET(divider_.gobj()));
    gtk_container_add(GTK_CONTAINER(leaflet_), GTK_WIDGET(detail_.gobj()));
    // The divider is never the one pane shown in one column.
    gtk_container_child_set(GTK_CONTAINER(leaflet_), GTK_WIDGET(divider_.gobj()), "navigatable", FALSE, nullptr);
    list_.show();
    divider_.show();
    detail_.show();
    // Shown or hidden by the sign-in state alone, whatever shows the window.
    divider_.set_no_show_all(true);
    detail_.set_no_show_all(true);
    detail_.setNaturalWidth(minDetailWidth());
    list_.set_hexpand(false);
    gtk_widget_show(leaflet_);
    gtk_container_add(GTK_CONTAINER(gobj()), leaflet_);
    foldedHandler_ =
        g_signal_connect_swapped(leaflet_, "notify::folded",
                                 G_CALLBACK(+[](AdaptivePanes* self, GParamSpec*) { self->onLeafletFolded(); }), this);

    divider_.currentWidth = [this] { return listWidthFor(get_allocated_width()); };
    divider_.onMoved = [this](int width) { dragTo(width); };
    divider_.onDone = [this] {
        if (onListWidthChosen) onListWidthChosen(requested_);
    };
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
}

AdaptivePanes::~AdaptivePanes() {
    if (foldedHandler_) g_signal_handler_disconnect(leaflet_, foldedHandler_);
}

void AdaptivePanes::dragTo(int width) {
    const int window = get_allocated_width();
    const int upper = std::min(window / 2, window - minDetailWidth() - dividerWidth());
    setListWidth(std::max(minListWidth(), std::min(width, upper)));
}

void AdaptivePanes::setDividerEnabled(bool enabled) {
    dividerEnabled_ = enabled;
    if (!enabled) dragging_ = false;
    showGrabBand();
}

void AdaptivePanes::on_realize() {
    Gtk::Bin::on_realize();
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.width = attributes.height = 1;
    attributes.event_mask =
        static_cast<int>(get_events()) | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK;
    GdkWindow* parent = gtk_widget_get_window(GTK_WIDGET(gobj()));
    attributes.cursor = gdk_cursor_new_from_name(gdk_window_get_display(parent), "col-resize");
    grabBand_ = gdk_window_new(parent, &attributes, attributes.cursor ? GDK_WA_CURSOR : 0);
    if (attributes.cursor) g_object_unref(attributes.cursor);
    gtk_widget_register_window(GTK_WIDGET(gobj()), grabBand_);
}

void AdaptivePanes::on_unrealize() {
    if (grabBand_) {
        gtk_widget_unregister_window(GTK_WIDGET(gobj()), grabBand_);
        gdk_window_destroy(grabBand_);
        grabBand_ = nullptr;
    }
    Gtk::Bin::on_unrealize();
}

void AdaptivePanes::on_map() {
    Gtk::Bin::on_map();
    showGrabBand();
}

void AdaptivePanes::on_unmap() {
    dragging_ = false;
    if (grabBand_) gdk_window_hide(grabBand_);
    Gtk::Bin::on_unmap();
}

void AdaptivePanes::placeGrabBand() {
    if (!grabBand_) return;
    int x = 0, y = 0;
    if (divider_.get_mapped() && divider_.translate_coordinates(*this, 0, 0, x, y)) {
        const Gtk::Allocation own = get_allocation();
        // A few pixels either side of the line, over the panes.
        constexpr int band = 4;
        gdk_window_move_resize(grabBand_, own.get_x() + x - band, own.get_y(), dividerWidth() + 2 * band,
                               std::max(1, own.get_height()));
    }
    showGrabBand();
}

void AdaptivePanes::showGrabBand() {
    if (!grabBand_) return;
    if (get_mapped() && dividerEnabled_ && sideBySide() && divider_.get_mapped()) {
        gdk_window_show(grabBand_);
        // Above the panes' own windows, which may have been made after it.
        gdk_window_raise(grabBand_);
    } else {
        gdk_window_hide(grabBand_);
    }
}

bool AdaptivePanes::on_button_press_event(GdkEventButton* event) {
    if (event->window != grabBand_ || event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS)
        return Gtk::Bin::on_button_press_event(event);
    dragging_ = true;
    pressX_ = event->x_root;
    widthAtPress_ = listWidthFor(get_allocated_width());
    return true;
}

void AdaptivePanes::dragToPointer(double xRoot) {
    double moved = xRoot - pressX_;
    // The list is on the right in right-to-left languages.
    if (get_direction() == Gtk::TEXT_DIR_RTL) moved = -moved;
    dragTo(widthAtPress_ + static_cast<int>(moved));
}

bool AdaptivePanes::on_motion_notify_event(GdkEventMotion* event) {
    if (!dragging_) return Gtk::Bin::on_motion_notify_event(event);
    dragToPointer(event->x_root);
    return true;
}

bool AdaptivePanes::on_button_release_event(GdkEventButton* event) {
    if (!dragging_ || event->button != GDK_BUTTON_PRIMARY) return Gtk::Bin::on_button_release_event(event);
    dragToPointer(event->x_root);
    dragging_ = false;
    if (onListWidthChosen) onListWidthChosen(requested_);
    return true;
}

int AdaptivePanes::minListWidth() const {
    // At least a row's picture, a name of some twenty letters and the time;
    // more when the pages there need it (the tab bar does).
    int minimum = 0, natural = 0;
    listStack_.get_preferred_width(minimum, natural);
    return std::max(px(currentTheme().scaledSize(320)), minimum);
}

int AdaptivePanes::minDetailWidth() {
    // A conversation's bubbles, and the composer's field between its buttons.
    return px(currentTheme().scaledSize(368));
}

int AdaptivePanes::defaultListWidth() {
    return px(currentTheme().scaledSize(360));
}

int AdaptivePanes::dividerWidth() {
    return 1;
}

bool AdaptivePanes::sideBySide() const {
    return allowed_ && !hdy_leaflet_get_folded(HDY_LEAFLET(leaflet_));
}

void AdaptivePanes::showPane(Side side) {
    shown_ = side;
    applyShown();
}

void AdaptivePanes::applyShown() {
    // Side by side the leaflet's visible child only says which pane one
    // column will show: it is set as it folds, so no pane is hidden and shown
    // again in between.
    if (!hdy_leaflet_get_folded(HDY_LEAFLET(leaflet_))) return;
    GtkWidget* wanted = pane(allowed_ ? shown_ : Side::list).gobj();
    if (hdy_leaflet_get_visible_child(HDY_LEAFLET(leaflet_)) != wanted)
        hdy_leaflet_set_visible_child(HDY_LEAFLET(leaflet_), wanted);
}

void AdaptivePanes::onLeafletFolded() {
    applyShown();
}

void AdaptivePanes::setTwoPanesAllowed(bool allowed) {
    if (allowed_ == allowed) return;
    allowed_ = allowed;
    divider_.set_visible(allowed);
    detail_.set_visible(allowed);
    list_.set_hexpand(!allowed);
    applyShown();
    queue_resize();
}

void AdaptivePanes::setListWidth(int width) {
    if (width == requested_) return;
    requested_ = width;
    queue_resize();
}

int AdaptivePanes::listWidthFor(int windowWidth) const {
    const int upper = std::min(windowWidth / 2, windowWidth - minDetailWidth() - dividerWidth());
    return std::max(minListWidth(), std::min(requested_, upper));
}

Gtk::SizeRequestMode AdaptivePanes::get_request_mode_vfunc() const {
    return static_cast<Gtk::SizeRequestMode>(gtk_widget_get_request_mode(leaflet_));
}

void AdaptivePanes::get_preferred_width_vfunc(int& minimum, int& natural) const {
    gtk_widget_get_preferred_width(leaflet_, &minimum, &natural);
}

void AdaptivePanes::get_preferred_height_vfunc(int& minimum, int& natural) const {
    gtk_widget_get_preferred_height(leaflet_, &minimum, &natural);
}

void AdaptivePanes::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    gtk_widget_get_preferred_height_for_width(leaflet_, width, &minimum, &natural);
}

void AdaptivePanes::get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const {
    gtk_widget_get_preferred_width_for_height(leaflet_, height, &minimum, &natural);
}

void AdaptivePanes::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    // The list pane's natural width is its width side by side; the leaflet
    // folds when the natural widths do not fit, so that is below the panes'
    // minimums together, whatever the list's width.
    list_.setNaturalWidth(allowed_ ? listWidthFor(allocation.get_width()) : 0);

    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    Gtk::Widget* before = window ? window->get_focus() : nullptr;
    const bool focusWasHere = before && before->is_ancestor(*this);
    const bool wasFolded = hdy_leaflet_get_folded(HDY_LEAFLET(leaflet_));
    // Measured again: a natural width set above is read in this pass.
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(leaflet_, &minimum, &natural);
    gtk_widget_get_preferred_height_for_width(leaflet_, allocation.get_width(), &minimum, &natural);
    gtk_widget_size_allocate(leaflet_, allocation.gobj());
    placeGrabBand();
    if (hdy_leaflet_get_folded(HDY_LEAFLET(leaflet_)) == wasFolded) return;
    // Hiding a pane takes the focus from its controls.
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    const bool focusHidden = focusWasHere && (!focus || !focus->get_mapped());
    if (onFoldChanged) onFoldChanged(focusHidden);
    // What the pages changed for the new layout (a conversation's Back shown)
    // asked for a resize that ends with this allocation: laid out again now,
    // in the same frame, not at the next resize.
    gtk_widget_get_preferred_width(leaflet_, &minimum, &natural);
    gtk_widget_get_preferred_height_for_width(leaflet_, allocation.get_width(), &minimum, &natural);
    gtk_widget_size_allocate(leaflet_, allocation.gobj());
    placeGrabBand();
}

}  // namespace korvel
