#include "plugins/UrlOpenerPlugin.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "Core/Async.h"
#include "Core/Log.h"
#include "Embedding/EngineView.h"
#include "Platform/Platform.h"
#include "Views/PersonalDictionary.h"
#include "plugins/GlProbe.h"

namespace korvel {

void UrlOpenerPlugin::registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar) {
    platform::setUrlOpener(std::make_shared<UrlOpenerPlugin>(std::move(registrar)));
}

UrlOpenerPlugin::UrlOpenerPlugin(std::shared_ptr<PluginRegistrar> registrar) : registrar_(std::move(registrar)) {}

Task<bool> UrlOpenerPlugin::open(std::string uri) {
    // The launch context carries the display and startup notification.
    GdkDisplay* display = gdk_display_get_default();
    GAppLaunchContext* context =
        display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : g_app_launch_context_new();
    glprobe::restoreFor(context);
    PersonalDictionary::restoreFor(context);
    AsyncResult result = co_await gio([&uri, context](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_app_info_launch_default_for_uri_async(uri.c_str(), context, c, cb, d);
    });
    if (context) g_object_unref(context);
    GError* error = nullptr;
    bool opened = g_app_info_launch_default_for_uri_finish(result.get(), &error);
    if (!opened) {
        debugLog("url not opened: " + uri + ": " + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
    }
    co_return opened;
}

}  // namespace korvel
