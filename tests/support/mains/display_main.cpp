#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "support/TestEnvironment.h"

// UI tests: need an X display (Xvfb when none is set) and a session bus.
int main(int argc, char** argv) {
    korvel::test::reexecInSession(argc, argv, /*display=*/true);
    testing::InitGoogleTest(&argc, argv);
    korvel::test::prepareProcess();
    gtk_init(&argc, &argv);
    return RUN_ALL_TESTS();
}
