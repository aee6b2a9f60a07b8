#pragma once

// The main window against an in-process sandbox with its demo data, signed in
// as the demo user on the next window; the conversation screens registered.
// On request the window takes dropped files through the runner's plug-in.

#include <memory>
#include <string>

#include "MainWindowSupport.h"
#include "Sandbox.h"

namespace korvel::test {

class SandboxChatTest : public MainWindowTest {
protected:
    // `stateDir` under the test's temp root; answers held up to `holdSeconds`.
    void startSandbox(const std::string& stateDir, int holdSeconds);
    // Registers the runner's drop plug-in on the open window, as the program's
    // host does; screens opened after it take drops. Gone at the end.
    void acceptFileDrops();
    // Leaves no sign-in, look or service behind for the programs later tests start.
    void TearDown() override;

    sandbox::Control& control() { return sandbox_->control(); }
    std::unique_ptr<sandbox::Sandbox> sandbox_;
};

}  // namespace korvel::test
