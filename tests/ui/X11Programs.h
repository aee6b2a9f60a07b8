#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

// Helpers of the UI tests: start programs under the test display and look at
// their windows with the X utilities (xdotool, xprop, xwininfo, imagemagick).
namespace korvel::test {

// A file beside the test program (the build tree's bin/).
std::string besideTestProgram(const std::string& name);
// build/screenshots/, created on first use.
std::string screenshotDir();

// Checks `done` every 50 ms while the main loop runs; false on timeout.
bool pollUntil(const std::function<bool()>& done, unsigned timeoutMs = 20000);

// Standard output of a command given as an argument vector; empty when it fails.
std::string commandOutput(const std::vector<std::string>& argv);

// One xdotool run: its commands reach the X server in order, on one connection.
bool xdotool(std::vector<std::string> commands);

// A program started for a test, with a fresh profile (home, config, cache and
// data dirs) of its own; ended when the test lets go of it.
class RunningProgram {
public:
    enum class Input { devNull, pipe };
    RunningProgram(const std::vector<std::string>& argv, Input input = Input::devNull);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return process_ != nullptr; }
    std::string pid() const;
    // What it wrote to its standard output and error so far.
    std::string output() const;
    // Writes to its standard input (Input::pipe); closeInput() sends end of file.
    void writeInput(const std::string& text);
    void closeInput();
    // Waits for it to end; false on timeout.
    bool waitForExit(unsigned timeoutMs);

private:
    GSubprocess* process_ = nullptr;
    std::string errorLog_;
};

// The visible windows of a process (by _NET_WM_PID) or of a window class.
std::vector<std::string> visibleWindowsOfPid(const std::string& pid);
std::vector<std::string> visibleWindowsOfClass(const std::string& windowClass);
// Polls until `find` gives exactly one window; "" on timeout.
std::string waitForOneWindow(const std::function<std::vector<std::string>()>& find, unsigned timeoutMs = 20000);

// One property as xprop prints it ("WM_NAME(STRING) = \"korvel\"").
std::string windowProperty(const std::string& window, const std::string& property);
struct Size {
    int width = 0;
    int height = 0;
};
Size windowSize(const std::string& window);  // "root" for the screen
// Captures a window ("root": the screen) into a PNG file.
bool captureWindow(const std::string& window, const std::string& path);
// Number of distinct colours in an image, and one pixel as hex ("FFFFFF").
int colourCount(const std::string& path);
std::string pixel(const std::string& path, int x, int y);

// Starts openbox and waits until it manages the screen.
class WindowManager {
public:
    WindowManager();
    bool running() const;

private:
    RunningProgram program_;
};

}  // namespace korvel::test
