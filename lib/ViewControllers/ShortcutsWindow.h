#pragma once

#include <gtkmm/window.h>

namespace korvel {

// Opens the window that lists every keyboard shortcut, in the interface
// language, over `parent`; a second call replaces the open one.
void showShortcutsWindow(Gtk::Window* parent);
// The open shortcuts window, or nullptr. A plain GTK window: it belongs to GTK
// and closes itself, so no C++ wrapper may hold it.
GtkWindow* shortcutsWindow();

}  // namespace korvel
