#pragma once

#include <gtkmm/box.h>

#include "Core/Task.h"

namespace korvel {

class KeyboardShortcuts;
class ReloadApplicationController;

// The root view of the main window: signs in with stored credentials at start,
// shows the root screen, and tells the application state whether the window
// is in the foreground.
class Application : public Gtk::Box {
public:
    Application();
    ~Application() override;

    ReloadApplicationController& root() { return *root_; }

    // Start-up work: sign in, fetch everything, start polling, check the version.
    static Task<void> init();

private:
    void watchWindow();
    void updateActive();

    std::unique_ptr<ReloadApplicationController> root_;
    std::unique_ptr<KeyboardShortcuts> keys_;
    sigc::connection activeChanged_, stateChanged_, mapped_, unmapped_, hierarchy_;
};

}  // namespace korvel
