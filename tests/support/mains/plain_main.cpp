/*
 * Runs the linked tests directly, with no session or GTK setup here.
 */
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    korvel::test::prepareProcess();
    korvel::test::makeGLibWarningsFatal();
    return RUN_ALL_TESTS();
}
