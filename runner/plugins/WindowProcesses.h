#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/MultiWindow.h"

namespace korvel {

// The sub-window processes a window has opened. Each is the program itself,
// started from an argument vector (no shell) as {executable, "multi_window",
// id, argument}, with one end of a socket as its standard input: the control
// line through which it gets its title ("title\t<text>") and is raised
// ("show"). When that line closes, the sub-window closes too, so sub-windows
// do not outlive the window that opened them.
class WindowProcesses {
public:
    using WindowId = MultiWindow::WindowId;

    explicit WindowProcesses(std::string executable);
    ~WindowProcesses();
    WindowProcesses(const WindowProcesses&) = delete;
    WindowProcesses& operator=(const WindowProcesses&) = delete;

    // The running program's own file.
    static std::string selfExecutable();

    std::optional<WindowId> create(const std::string& argument);
    std::vector<WindowId> ids() const;
    // Ends the window's process. False for an id not (or no longer) open.
    bool close(WindowId id);
    // Sends one control line (line breaks in it become blanks). False when the
    // window is unknown or no longer listening.
    bool send(WindowId id, const std::string& line);

private:
    struct Child {
        WindowId id;
        GSubprocess* process;
        int control;
    };
    struct State {
        std::vector<Child> children;
    };
    static void release(Child& child);
    static void onExited(GObject* source, GAsyncResult* result, gpointer data);

    std::string executable_;
    std::shared_ptr<State> state_;
    WindowId nextId_ = 1;
};

}  // namespace korvel
