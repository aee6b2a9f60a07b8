#include "ViewControllers/Screens.h"

#include "ViewControllers/Navigation.h"

namespace korvel {

void registerScreens() {
    [[maybe_unused]] ScreenFactories& screens = screenFactories();
}

}  // namespace korvel
