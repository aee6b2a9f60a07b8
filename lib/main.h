#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Background/BackgroundTaskHost.h"
#include "Core/Task.h"

namespace korvel {

// The library entry. Given the host's arguments (the command line without the
// program name) or a sub-window's {"multi_window", id, argument}, starts the
// matching view; completes once it has been started. Bad sub-window arguments
// start nothing.
Task<void> app_main(std::vector<std::string> args);

// The view app_main chose.
struct StartedView {
    enum class Kind { application, fullScreenImage };
    Kind kind = Kind::application;
    std::string argument;       // fullScreenImage: the window argument
    std::int64_t windowId = 0;  // fullScreenImage: the window's id
};

// Puts the chosen view on screen. By default it goes into the engine view the
// library was started in; tests replace it to see the choice without a window.
// An empty function restores the default.
using ViewStarter = std::function<void(const StartedView&)>;
void setViewStarter(ViewStarter starter);

// Start-up sequence of a main-window process: system locale, the bundled
// anchor for the TLS trust (read with the system's anchors later), connection
// timeout, then settings, file cache and desktop notifications (with their
// reminder timer). Always true.
Task<bool> initHelper();

// The background entry: installs the task body (one update cycle without a
// window) with the host and announces readiness. Every task answers true.
void backgroundServiceCallback(BackgroundTaskHost& host);

}  // namespace korvel
