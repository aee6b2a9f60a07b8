#pragma once

#include <gio/gio.h>

namespace korvel::glprobe {

// Before GTK opens the display. GDK probes OpenGL when it opens an X display,
// which loads the whole Mesa stack (tens of ms of every start); korvel draws
// with cairo only, so it asks GDK to skip that, unless the user's environment
// already says something about GL (GDK_GL).
void skipAtStart();

// Programs started from korvel (a link's browser) get the environment the
// user gave korvel, without the setting skipAtStart() added.
void restoreFor(GAppLaunchContext* context);

}  // namespace korvel::glprobe
