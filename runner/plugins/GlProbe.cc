/*
 * Switches GDK's OpenGL off through the process environment and remembers doing so, so that
 * launched programs lose the variable only if it was added here.
 */
#include "plugins/GlProbe.h"

namespace korvel::glprobe {

namespace {
constexpr const char* kVariable = "GDK_GL";

bool& setHere() {
    static bool set = false;
    return set;
}
}  // namespace

void skipAtStart() {
    if (g_getenv(kVariable)) return;
    g_setenv(kVariable, "disable", TRUE);
    setHere() = true;
}

void restoreFor(GAppLaunchContext* context) {
    if (context && setHere()) g_app_launch_context_unsetenv(context, kVariable);
}

}  // namespace korvel::glprobe
