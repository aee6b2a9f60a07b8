#pragma once

#include <atk/atk.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// What a screen reader says for a widget. Names are set only when they
// change, so rebinding a row does not flood the reader with events.
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
void setAccessibleRole(Gtk::Widget& widget, AtkRole role);
std::string accessibleName(Gtk::Widget& widget);
// Leaves a drawn decoration out of what a screen reader reads.
void hideFromScreenReader(Gtk::Widget& widget);
// The field is named by the label, as a reader walks from one to the other.
void labelWith(Gtk::Widget& field, Gtk::Widget& label);
// Says `text` without moving the focus (a notification in the window that a
// reader speaks as it appears; `widget` must be in the window).
void announce(Gtk::Widget& widget, const std::string& text);
// The non-empty parts joined by ", ": one sentence for a row or a bubble.
std::string spokenSentence(const std::vector<std::string>& parts);

}  // namespace korvel

namespace korvel {

// The parts a widget draws itself (pictures of a grid), each a child a reader
// can name, locate and press.
struct DrawnParts {
    std::function<int()> count;
    std::function<std::string(int)> name;
    std::function<Gdk::Rectangle(int)> area;  // in the widget's coordinates
    std::function<void(int)> press;
};
// Gives `widget` a child per drawn part. The widget's type must be its own
// (a gtkmm custom type name), as the accessible kind is set per type; call it
// before anything asks for the widget's accessible.
void exposeDrawnParts(Gtk::Widget& widget, DrawnParts parts);
// Called by the widget's destructor: its parts are gone with it.
void forgetDrawnParts(Gtk::Widget& widget);

// A list of buttons a reader knows as a selectable list (its selection
// interface and its rows' states say which one is selected: the chat open
// beside the list). The
// widgets' types must be their own, as for exposeDrawnParts; call these in
// their constructors. Only a list set selectable reads as one.
void exposeSelectableList(Gtk::Widget& list);
void exposeSelectableRow(Gtk::Widget& row);
void setListSelectable(Gtk::Widget& list, bool selectable);
void setRowSelected(Gtk::Widget& row, bool selected);

}  // namespace korvel
