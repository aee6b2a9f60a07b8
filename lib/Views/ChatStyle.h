#pragma once

#include <gtkmm/widget.h>

namespace korvel {

// The conversation screen's own style rules (bars, composer, separators,
// menus) in the current theme's colours and sizes. Reloaded when a
// conversation opens, so a theme change shows in the next one (the window is
// rebuilt on a theme change anyway).
void reloadChatStyle();
// Adds a class of those rules to a widget.
void addChatClass(Gtk::Widget& widget, const char* name);

}  // namespace korvel
