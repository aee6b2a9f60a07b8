#pragma once

#include <cairomm/context.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include "Themes/ATheme.h"

namespace korvel {

// The theme in use (read on every build, never kept).
const ATheme& currentTheme();

// Attaches a text style (its CSS class) to a widget, replacing any earlier one.
void setTextStyle(Gtk::Widget& widget, TextStyles style);
void addClass(Gtk::Widget& widget, const char* name);

// Whole device pixels from a scaled theme size.
inline int px(double size) {
    return static_cast<int>(size + 0.5);
}

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, Argb color);
// Adds a w × h rectangle with corners of radius r (at most half a side) as a new path.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, double r);

// A one-line Pango layout of `text` in a theme text style (plain text, never markup).
Glib::RefPtr<Pango::Layout> styledLayout(Gtk::Widget& widget, const std::string& text, TextStyles style);

}  // namespace korvel
