#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

// Tests of the desktop's services: run inside a private session bus with an
// unlocked keyring and a recording notification daemon.
int main(int argc, char** argv) {
    korvel::test::reexecInSession(argc, argv, /*display=*/false);
    testing::InitGoogleTest(&argc, argv);
    korvel::test::prepareProcess();
    korvel::test::makeGLibWarningsFatal();
    return RUN_ALL_TESTS();
}
