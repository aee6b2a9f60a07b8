#include "plugins/FileOpenerPlugin.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "Core/Async.h"
#include "Core/Log.h"
#include "Platform/Platform.h"
#include "plugins/GlProbe.h"

namespace korvel {

namespace {

std::string fileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out(uri ? uri : "");
    g_free(uri);
    return out;
}

Task<bool> launchDefault(std::string uri) {
    GdkDisplay* display = gdk_display_get_default();
    GAppLaunchContext* context =
        display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : g_app_launch_context_new();
    glprobe::restoreFor(context);
    AsyncResult result = co_await gio([&uri, context](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_app_info_launch_default_for_uri_async(uri.c_str(), context, c, cb, d);
    });
    g_object_unref(context);
    GError* error = nullptr;
    bool opened = g_app_info_launch_default_for_uri_finish(result.get(), &error);
    if (!opened) {
        debugLog("file not opened: " + uri + ": " + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
    }
    co_return opened;
}

}  // namespace

void FileOpenerPlugin::registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar) {
    platform::setFileOpener(std::make_shared<FileOpenerPlugin>(std::move(registrar)));
}

FileOpenerPlugin::FileOpenerPlugin(std::shared_ptr<PluginRegistrar> registrar) : registrar_(std::move(registrar)) {}

Task<bool> FileOpenerPlugin::open(std::string path) {
    // Named: GCC 12 frees a temporary task awaited in a co_return twice.
    Task<bool> launching = launchDefault(fileUri(path));
    co_return co_await launching;
}

// Whether the file manager took ShowItems for the file.
static Task<bool> showItems(std::string uri) {
    AsyncResult got = co_await gio(
        [](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { g_bus_get(G_BUS_TYPE_SESSION, c, cb, d); });
    GDBusConnection* bus = g_bus_get_finish(got.get(), nullptr);
    if (!bus) co_return false;
    AsyncResult called = co_await gio([bus, &uri](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        const gchar* uris[] = {uri.c_str(), nullptr};
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, c, cb, d);
    });
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(bus, called.get(), &error);
    g_object_unref(bus);
    if (reply) g_variant_unref(reply);
    if (error) {
        debugLog(std::string("no file manager to show the file: ") + error->message);
        g_error_free(error);
    }
    co_return reply != nullptr;
}

Task<bool> FileOpenerPlugin::showInFolder(std::string path) {
    Task<bool> showing = showItems(fileUri(path));
    if (co_await showing) co_return true;
    // Without ShowItems the folder itself, in whatever opens folders.
    gchar* dir = g_path_get_dirname(path.c_str());
    const std::string folder = dir;
    g_free(dir);
    Task<bool> launching = launchDefault(fileUri(folder));
    co_return co_await launching;
}

}  // namespace korvel
