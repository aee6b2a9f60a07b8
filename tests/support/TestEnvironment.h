#pragma once

#include <string>

namespace korvel::test {

// Private HOME/XDG dirs under a fresh temp dir, the asset root of the build
// tree, debug logging on. Called once by every test main.
void prepareProcess();

// Makes every GLib warning or critical, from any log domain, abort the test
// program (printed first, so the failing test shows it). Called by every test main.
void makeGLibWarningsFatal();

// The process's private temp dir.
const std::string& tempRoot();

// Re-executes the program under dbus-run-session (with gnome-keyring unlocked
// and a notification daemon) and, with `display`, under xvfb-run when no
// DISPLAY is set. Returns only in the re-executed process.
void reexecInSession(int argc, char** argv, bool display);

}  // namespace korvel::test
