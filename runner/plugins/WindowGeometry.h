#pragma once

#include <gtk/gtk.h>

namespace korvel::windowgeometry {

// The main window's size and maximized state are kept in the preferences
// ("windowWidth", "windowHeight", "windowMaximized") and given back at the
// next start. A first start keeps the window's own default size.

// Before the window is shown: the remembered size as its default size, within
// the monitor's work area, and maximized when it was.
void restore(GtkWindow* window);

// From now on every change of size or of the maximized state is kept (a
// moment after the last one, and at once when the window is hidden).
void track(GtkWindow* window);

}  // namespace korvel::windowgeometry
