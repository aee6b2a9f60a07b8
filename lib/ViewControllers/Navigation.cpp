/*
 * Holds the program's single set of screen factories, empty until filled.
 */
#include "ViewControllers/Navigation.h"

namespace korvel {

ScreenFactories& screenFactories() {
    static ScreenFactories factories;
    return factories;
}

}  // namespace korvel
