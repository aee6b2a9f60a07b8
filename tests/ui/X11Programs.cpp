#include "ui/X11Programs.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <utility>

#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel::test {

// The link names the running binary, so the result does not depend on the working directory. An
// empty name gives the directory with a trailing slash, which screenshotDir() builds on.
std::string besideTestProgram(const std::string& name) {
    char* self = g_file_read_link("/proc/self/exe", nullptr);
    char* dir = g_path_get_dirname(self);
    std::string path = std::string(dir) + "/" + name;
    g_free(dir);
    g_free(self);
    return path;
}

std::string screenshotDir() {
    // From /b/bin/ this makes /b/screenshots. The path is resolved as text alone, so the directory
    // need not exist yet.
    char* path = g_canonicalize_filename((besideTestProgram("") + "../screenshots").c_str(), nullptr);
    std::string dir(path);
    g_free(path);
    g_mkdir_with_parents(dir.c_str(), 0755);
    return dir;
}

bool xdotool(std::vector<std::string> commands) {
    commands.insert(commands.begin(), "xdotool");
    std::vector<char*> args;
    for (auto& a : commands) args.push_back(a.data());
    args.push_back(nullptr);
    int status = 0;
    return g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                        nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

std::string commandOutput(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the blocking call. No shell is involved, so
    // arguments need no quoting.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char* out = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &out, nullptr, &status, nullptr))
        return "";
    std::string result = out ? out : "";
    g_free(out);
    // Text printed before a non-zero exit is dropped as well.
    return g_spawn_check_wait_status(status, nullptr) ? result : "";
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv, Input input) {
    static int counter = 0;
    const std::string name = tempRoot() + "/program-" + std::to_string(++counter);
    errorLog_ = name + ".log";
    // GLib writes debug lines to standard output, warnings to standard error.
    auto flags = GSubprocessFlags(G_SUBPROCESS_FLAGS_STDERR_MERGE |
                                  (input == Input::pipe ? G_SUBPROCESS_FLAGS_STDIN_PIPE : G_SUBPROCESS_FLAGS_NONE));
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    // A profile of its own: what earlier tests of this process stored (a
    // sign-in, the service's address, a local store) is not its first start.
    for (auto [variable, dir] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                 std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_DATA_HOME", "data"}}) {
        const std::string path = name + "/" + dir;
        g_mkdir_with_parents(path.c_str(), 0700);
        g_subprocess_launcher_setenv(launcher, variable, path.c_str(), TRUE);
    }
    if (input == Input::devNull) g_subprocess_launcher_set_stdin_file_path(launcher, "/dev/null");
    g_subprocess_launcher_set_stdout_file_path(launcher, errorLog_.c_str());
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    if (error) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
        g_error_free(error);
    }
    g_object_unref(launcher);
}

RunningProgram::~RunningProgram() {
    if (!process_) return;
    g_subprocess_force_exit(process_);
    // Killing only sends the signal; the wait makes sure the process has ended before the test
    // moves on.
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
}

std::string RunningProgram::pid() const {
    return process_ ? g_subprocess_get_identifier(process_) : "";
}

std::string RunningProgram::output() const {
    char* text = nullptr;
    if (!g_file_get_contents(errorLog_.c_str(), &text, nullptr, nullptr)) return "";
    std::string result(text);
    g_free(text);
    return result;
}

void RunningProgram::writeInput(const std::string& text) {
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_);
    // Only a program started with Input::pipe has this stream.
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(g_output_stream_write_all(in, text.data(), text.size(), nullptr, nullptr, nullptr));
}

void RunningProgram::closeInput() {
    if (GOutputStream* in = g_subprocess_get_stdin_pipe(process_)) g_output_stream_close(in, nullptr, nullptr);
}

bool RunningProgram::waitForExit(unsigned timeoutMs) {
    // GIO reaps its children on its own thread; the identifier goes with the process.
    return process_ && pollUntil([this] { return g_subprocess_get_identifier(process_) == nullptr; }, timeoutMs);
}

bool pollUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    // Milliseconds become microseconds: 500 gives 500000. The deadline is looked at only after a
    // failed check, so a condition that already holds succeeds even with a timeout of 0.
    gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        iterateFor(50);
    }
    return true;
}

namespace {
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    char** parts = g_strsplit(text.c_str(), "\n", -1);
    for (char** p = parts; *p; ++p)
        if (**p) result.emplace_back(*p);
    g_strfreev(parts);
    return result;
}
}  // namespace

std::vector<std::string> visibleWindowsOfPid(const std::string& pid) {
    return lines(commandOutput({"xdotool", "search", "--onlyvisible", "--pid", pid}));
}

std::vector<std::string> visibleWindowsOfClass(const std::string& windowClass) {
    // The whole name: xdotool takes a pattern, and "korvel" alone would also
    // find the test program's own windows ("korvel_ui_tests"), such as the
    // one GTK keeps mapped off screen once it has taken a drop.
    return lines(commandOutput({"xdotool", "search", "--onlyvisible", "--classname", "^" + windowClass + "$"}));
}

std::string waitForOneWindow(const std::function<std::vector<std::string>()>& find, unsigned timeoutMs) {
    std::vector<std::string> found;
    pollUntil(
        [&] {
            found = find();
            return found.size() == 1;
        },
        timeoutMs);
    // The poll's own result is not needed: found keeps the last search, and none or several
    // windows at the deadline both give an empty string.
    return found.size() == 1 ? found[0] : "";
}

std::string windowProperty(const std::string& window, const std::string& property) {
    std::string out = commandOutput({"xprop", "-id", window, property});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

Size windowSize(const std::string& window) {
    std::string info =
        window == "root" ? commandOutput({"xwininfo", "-root"}) : commandOutput({"xwininfo", "-id", window});
    // Stays 0 x 0 when the window is gone, since neither pattern then matches.
    Size size;
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Width: (\\d+)"))) size.width = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Height: (\\d+)"))) size.height = std::stoi(m[1]);
    return size;
}

bool captureWindow(const std::string& window, const std::string& path) {
    // Written aside and renamed into place: another run of the tests may read
    // or write the same screenshot meanwhile.
    const std::string aside = path + "." + std::to_string(getpid()) + ".png";
    std::vector<std::string> argv = {"import", "-window", window, aside};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int status = 0;
    const bool captured =
        g_spawn_sync(nullptr, args.data(), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
        g_spawn_check_wait_status(status, nullptr);
    if (captured && g_rename(aside.c_str(), path.c_str()) == 0) return true;
    g_remove(aside.c_str());
    return false;
}

int colourCount(const std::string& path) {
    std::string out = commandOutput({"convert", path, "-format", "%k", "info:"});
    // -1 keeps a failed command apart from a real count.
    return out.empty() ? -1 : std::stoi(out);
}

std::string pixel(const std::string& path, int x, int y) {
    return commandOutput(
        {"convert", path, "-format", "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
}

WindowManager::WindowManager() : program_({"openbox", "--sm-disable"}) {
    // Returns after the timeout even without a manager, so tests check running() themselves.
    pollUntil([this] { return running(); }, 20000);
}

bool WindowManager::running() const {
    // Asks the root window, not the child process: the property appears once a manager has
    // announced itself.
    return commandOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
}

}  // namespace korvel::test
