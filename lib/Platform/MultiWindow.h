#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class EngineView;

// Further top-level windows of the program. Each runs in a process of its own,
// started with the argument list {"multi_window", id, argument}; the windows
// share nothing but these operations. Ids are given by the process that opens
// the window; a sub-window knows its own id from its arguments.
class MultiWindow {
public:
    using WindowId = std::int64_t;
    // Called for a window that was created, with that window's view (its
    // plug-in registry); the host uses it to make sub-windows full-screen.
    using WindowCreatedCallback = std::function<void(EngineView& registry)>;

    virtual ~MultiWindow() = default;

    // Opens a window running the program with `argument`; its id, or nothing
    // when the program could not be started.
    virtual std::optional<WindowId> createWindow(std::string argument) = 0;
    // The windows this process opened that are still open, oldest first.
    virtual std::vector<WindowId> windowIds() const = 0;
    // Closes a window this process opened, or this window itself by its own id.
    // False for an unknown id.
    virtual bool closeWindow(WindowId id) = 0;
    virtual bool setWindowTitle(WindowId id, std::string title) = 0;
    // Brings an opened window to the front.
    virtual bool showWindow(WindowId id) = 0;

    virtual void setWindowCreatedCallback(WindowCreatedCallback callback) = 0;
};

}  // namespace korvel
