#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include "Views/PersonalDictionary.h"
#include "support/TestEnvironment.h"

// UI tests: need an X display (Xvfb when none is set) and a session bus.
int main(int argc, char** argv) {
    korvel::test::reexecInSession(argc, argv, /*display=*/true);
    testing::InitGoogleTest(&argc, argv);
    korvel::test::prepareProcess();
    korvel::test::makeGLibWarningsFatal();
    // As the program does: the spell checkers' personal words come from korvel.
    korvel::PersonalDictionary::takeOverAtStart();
    // Listing the tests (CTest's discovery) runs without a display.
    if (!gtk_init_check(&argc, &argv) && !GTEST_FLAG_GET(list_tests)) {
        g_printerr("cannot open the display\n");
        return 1;
    }
    // Screens are gtkmm widgets.
    Gtk::Main::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
