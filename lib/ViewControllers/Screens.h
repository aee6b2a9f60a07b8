#pragma once

namespace korvel {

// Provides the screens of the program's registry (Navigation.h); called once
// before the main window's content is made.
void registerScreens();

}  // namespace korvel
