#pragma once

// The client's data layer in a fresh state, pointed at an in-process sandbox.

#include "SandboxFixture.h"

namespace korvel::test {

class ClientSandboxTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Signs in as the demo user (fails the test otherwise).
    void signIn();
};

}  // namespace korvel::test
