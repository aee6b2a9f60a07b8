#pragma once

#include <optional>

namespace korvel {

enum class Brightness { light, dark };

// The desktop's light/dark preference.
class DesktopAppearance {
public:
    // Asks the settings portal first; without it, the GTK theme settings (only when a
    // display is open); light when nothing answers.
    static Brightness brightness();

    // Pins the answer of brightness(); none asks the desktop again.
    static void setBrightnessForTesting(std::optional<Brightness> brightness);
};

}  // namespace korvel
