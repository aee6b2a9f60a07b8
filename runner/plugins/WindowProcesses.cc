/*
 * Starts sub-windows as child processes and keeps a control socket to each, with the open ones
 * listed in a shared State. Creating a window adds an entry and starts an exit watch; the entry
 * goes when the window is closed from here or when the watch reports its end, whichever comes
 * first. The list has no lock, so calls and GLib's exit callbacks belong on one thread.
 */
#include "plugins/WindowProcesses.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "Core/Log.h"

namespace korvel {

namespace {
// What a pending wait carries to onExited. The weak pointer lets WindowProcesses be destroyed
// while children still run: the callback then finds no state and returns.
struct ExitWatch {
    std::weak_ptr<void> state;
    MultiWindow::WindowId id;
};
}  // namespace

WindowProcesses::WindowProcesses(std::string executable)
    : executable_(std::move(executable)), state_(std::make_shared<State>()) {}

WindowProcesses::~WindowProcesses() {
    for (Child& child : state_->children) release(child);
}

std::string WindowProcesses::selfExecutable() {
    char* path = g_file_read_link("/proc/self/exe", nullptr);
    std::string result = path ? path : "";
    g_free(path);
    return result;
}

void WindowProcesses::release(Child& child) {
    // The child sees this close as end of input. Both fields are reset, so a second call does
    // nothing.
    if (child.control >= 0) ::close(child.control);
    child.control = -1;
    g_clear_object(&child.process);
}

std::optional<WindowProcesses::WindowId> WindowProcesses::create(const std::string& argument) {
    int sockets[2];
    // Close-on-exec keeps the parent's end out of other programs started from here; a copy there
    // would hold the line open after release().
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        debugLog("window not created: no control socket");
        return std::nullopt;
    }
    // The number is used up even when the spawn fails; a later window gets the next one.
    WindowId id = nextId_++;
    std::string idText = std::to_string(id);
    const char* argv[] = {executable_.c_str(), "multi_window", idText.c_str(), argument.c_str(), nullptr};

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    // The launcher owns the child's end from here on, so a failed spawn leaves only sockets[0] to
    // close.
    g_subprocess_launcher_take_stdin_fd(launcher, sockets[1]);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &error);
    g_object_unref(launcher);  // closes the child's end here
    if (!process) {
        debugLog(std::string("window not created: ") + error->message);
        g_error_free(error);
        ::close(sockets[0]);
        return std::nullopt;
    }
    state_->children.push_back(Child{id, process, sockets[0]});
    auto* watch = new ExitWatch{state_, id};
    g_subprocess_wait_async(process, nullptr, &WindowProcesses::onExited, watch);
    return id;
}

void WindowProcesses::onExited(GObject*, GAsyncResult*, gpointer data) {
    std::unique_ptr<ExitWatch> watch(static_cast<ExitWatch*>(data));
    auto state = std::static_pointer_cast<State>(watch->state.lock());
    if (!state) return;
    auto& children = state->children;
    auto it = std::find_if(children.begin(), children.end(), [&](const Child& c) { return c.id == watch->id; });
    // close() has already removed the entry, and its signal led to this exit.
    if (it == children.end()) return;
    release(*it);
    children.erase(it);
}

std::vector<WindowProcesses::WindowId> WindowProcesses::ids() const {
    std::vector<WindowId> result;
    for (const Child& child : state_->children) result.push_back(child.id);
    return result;
}

bool WindowProcesses::close(WindowId id) {
    auto& children = state_->children;
    auto it = std::find_if(children.begin(), children.end(), [&](const Child& c) { return c.id == id; });
    if (it == children.end()) return false;
    // The pending exit watch keeps its own reference and reaps the process.
    g_subprocess_send_signal(it->process, SIGTERM);
    release(*it);
    children.erase(it);
    return true;
}

bool WindowProcesses::send(WindowId id, const std::string& line) {
    auto& children = state_->children;
    auto it = std::find_if(children.begin(), children.end(), [&](const Child& c) { return c.id == id; });
    if (it == children.end()) return false;
    std::string data = line;
    for (char& c : data)
        if (c == '\n' || c == '\r') c = ' ';
    data += '\n';
    // Never SIGPIPE: a window that has gone is a failed send, not our end.
    ssize_t written = ::send(it->control, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // With MSG_DONTWAIT a full socket buffer fails at once instead of blocking the caller; a line
    // taken only in part also counts as not sent.
    return written == static_cast<ssize_t>(data.size());
}

}  // namespace korvel
