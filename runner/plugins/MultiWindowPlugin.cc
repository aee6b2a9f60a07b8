/*
 * Serves window requests by asking whether the id is this process's own: if so it acts on the GTK
 * window directly, otherwise it passes the request to the processes held by WindowProcesses. In a
 * sub-window, a coroutine reads text commands from the control line and feeds them back through
 * the same methods, and the end of that line closes the window. The created callback waits until
 * the window is mapped and runs at most once.
 */
#include "plugins/MultiWindowPlugin.h"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>

#include <charconv>

#include "Core/Async.h"
#include "Core/Log.h"
#include "Embedding/EngineView.h"
#include "Platform/Platform.h"

namespace korvel {

namespace {
// The whole text must be a number: "12" gives 12, while "12x", an empty text or a value too large
// for the type gives nothing.
std::optional<MultiWindow::WindowId> parseId(const std::string& text) {
    MultiWindow::WindowId id = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, id);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return id;
}

// Only a sub-window started by an opener has a socket or pipe there; a
// terminal or /dev/null means nobody is talking to us.
bool isControlLine(int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode));
}

}  // namespace

void MultiWindowPlugin::registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar) {
    platform::setMultiWindow(
        std::make_shared<MultiWindowPlugin>(std::move(registrar), WindowProcesses::selfExecutable()));
}

MultiWindowPlugin::MultiWindowPlugin(std::shared_ptr<PluginRegistrar> registrar, std::string executable, int controlFd)
    : registrar_(std::move(registrar)), processes_(std::move(executable)) {
    EngineView* view = registrar_->view();
    if (!view) return;
    const auto& args = view->project().entrypointArguments();
    subWindow_ = !args.empty() && args[0] == "multi_window";
    // With an id that doesn't parse, ownId_ stays empty: isOwn() then matches nothing and control
    // commands are ignored, but the end of the line still closes the window.
    if (subWindow_ && args.size() > 1) ownId_ = parseId(args[1]);
    // The coroutine may outlive this object, so it gets a weak reference to alive_, which expires
    // when the object is destroyed.
    if (subWindow_ && isControlLine(controlFd)) spawn(followControlLine(controlFd, alive_));
}

MultiWindowPlugin::~MultiWindowPlugin() {
    // The handler holds a bare pointer to this object, so it must not stay connected to a window
    // that lives on.
    if (GtkWindow* window = ownWindow(); window && mapHandler_) g_signal_handler_disconnect(window, mapHandler_);
}

GtkWindow* MultiWindowPlugin::ownWindow() const {
    EngineView* view = registrar_->view();
    if (!view) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view->gobj()));
    return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

std::optional<MultiWindow::WindowId> MultiWindowPlugin::createWindow(std::string argument) {
    return processes_.create(argument);
}

std::vector<MultiWindow::WindowId> MultiWindowPlugin::windowIds() const {
    return processes_.ids();
}

bool MultiWindowPlugin::closeWindow(WindowId id) {
    if (isOwn(id)) {
        GtkWindow* window = ownWindow();
        if (!window) return false;
        gtk_window_close(window);
        return true;
    }
    return processes_.close(id);
}

bool MultiWindowPlugin::setWindowTitle(WindowId id, std::string title) {
    if (isOwn(id)) {
        GtkWindow* window = ownWindow();
        if (window) gtk_window_set_title(window, title.c_str());
        return window != nullptr;
    }
    // The same wording that followControlLine() understands: the word, a tab, then the title.
    return processes_.send(id, "title\t" + title);
}

bool MultiWindowPlugin::showWindow(WindowId id) {
    if (isOwn(id)) {
        GtkWindow* window = ownWindow();
        if (window) gtk_window_present(window);
        return window != nullptr;
    }
    return processes_.send(id, "show");
}

void MultiWindowPlugin::setWindowCreatedCallback(WindowCreatedCallback callback) {
    windowCreated_ = std::move(callback);
    // Only a sub-window is created through this facility; the main window is
    // the host's own.
    if (subWindow_ && windowCreated_) reportCreatedWhenMapped();
}

// A window's state (full-screen) reaches the window manager only once the
// window is mapped; asked for earlier, it would stay inside GDK.
void MultiWindowPlugin::reportCreatedWhenMapped() {
    GtkWindow* window = ownWindow();
    if (!window) return;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is already mapped may send no further map event, so it is reported at once.
    if (gdkWindow && !(gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_WITHDRAWN)) {
        reportCreated();
        return;
    }
    // Replacing the callback while waiting needs no second handler, since reportCreated() reads
    // windowCreated_ only when it runs.
    if (mapHandler_) return;
    mapHandler_ = g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) {
                                       auto* self = static_cast<MultiWindowPlugin*>(data);
                                       g_signal_handler_disconnect(widget, self->mapHandler_);
                                       // Zero means no handler is connected, which keeps the
                                       // destructor from disconnecting this one again.
                                       self->mapHandler_ = 0;
                                       self->reportCreated();
                                       return FALSE;
                                   }),
                                   this);
}

void MultiWindowPlugin::reportCreated() {
    if (reported_ || !windowCreated_) return;
    EngineView* view = registrar_->view();
    if (!view) return;
    // Set before the call, so that a callback which sets another one does not get a second report.
    // Without a view it stays false.
    reported_ = true;
    windowCreated_(*view);
}

Task<void> MultiWindowPlugin::followControlLine(int fd, std::weak_ptr<void> alive) {
    // FALSE leaves the descriptor open when the stream goes.
    GInputStream* input = g_unix_input_stream_new(fd, FALSE);
    GDataInputStream* lines = g_data_input_stream_new(input);
    g_object_unref(input);
    for (;;) {
        AsyncResult result = co_await gio([lines](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
            g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, c, cb, d);
        });
        // The object may have gone during the wait. From here to the check after the loop, only
        // locals and parameters may be used once it has.
        if (alive.expired()) break;
        GError* error = nullptr;
        char* line = g_data_input_stream_read_line_finish(lines, result.get(), nullptr, &error);
        // No line and no error means the other end has closed; a read error ends the loop the same
        // way.
        if (!line) {
            if (error) {
                debugLog(std::string("window control line failed: ") + error->message);
                g_error_free(error);
            }
            break;
        }
        std::string command(line);
        g_free(line);
        // The stream does not check the encoding and GTK needs UTF-8 for a title, so a bad line is
        // dropped and reading goes on.
        if (!ownId_ || !g_utf8_validate(command.data(), command.size(), nullptr)) continue;
        // The prefix is six characters with its tab: "title\tPhoto" sets "Photo". Lines matching
        // neither command are ignored.
        if (command.rfind("title\t", 0) == 0)
            setWindowTitle(*ownId_, command.substr(6));
        else if (command == "show")
            showWindow(*ownId_);
    }
    g_object_unref(lines);
    if (alive.expired()) co_return;
    // The opener has gone or let go of this window.
    if (GtkWindow* window = ownWindow()) gtk_window_close(window);
}

}  // namespace korvel
