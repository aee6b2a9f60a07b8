#pragma once

#include <optional>

namespace korvel {

enum class Brightness { light, dark };

// The desktop's light/dark preference.
class DesktopAppearance {
public:
    // Asks the settings portal first; without it, the GTK theme settings as the
    // desktop set them (only when a display is open); light when nothing answers.
    static Brightness brightness();

    // Lets the toolkit's own widgets follow the window's theme. The desktop's
    // value is kept for brightness(): the window's choice is no desktop preference.
    static void setToolkitBrightness(Brightness brightness);

    // Pins the answer of brightness(); none asks the desktop again.
    static void setBrightnessForTesting(std::optional<Brightness> brightness);
};

}  // namespace korvel
