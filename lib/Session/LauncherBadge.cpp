#include "Session/LauncherBadge.h"

#include "Core/Log.h"
#include "EntityManagers/ChatManager.h"

namespace korvel {

namespace {
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
}  // namespace

LauncherBadge& LauncherBadge::instance() {
    static LauncherBadge* badge = new LauncherBadge();
    return *badge;
}

std::int64_t LauncherBadge::unreadCount() {
    const ChatManager& chats = ChatManager::instance();
    std::int64_t count = 0;
    // As the chats tab counts: a cached row the service has not confirmed may be read by now.
    for (const auto& chat : chats.entities())
        if (!chats.isFromCache(chat->id())) count += std::max<std::int64_t>(chat->unreadNotificationsCount, 0);
    return count;
}

std::string LauncherBadge::desktopUri(const std::string& appId) {
    return "application://" + appId + ".desktop";
}

std::string LauncherBadge::objectPath(const std::string& appId) {
    // Any path of ours will do; the listeners go by the URI in the signal.
    return "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(desktopUri(appId).c_str()));
}

void LauncherBadge::start(GDBusConnection* connection, std::optional<std::string> appId) {
    stop();
    GApplication* application = g_application_get_default();
    if (!connection && application) connection = g_application_get_dbus_connection(application);
    if (!appId && application && g_application_get_application_id(application))
        appId = g_application_get_application_id(application);
    if (!connection || !appId || appId->empty()) {
        debugLog("no launcher badge: no session bus or application id");
        return;
    }
    connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    appId_ = *appId;
    listeners_.listen(NotifierEvent::badgesShouldUpdate, [this] { publish(); });
    listeners_.listen(NotifierEvent::chatsUpdated, [this] { publish(); });
    // The application's own end (Quit, the session ending) clears the badge,
    // which the dock would otherwise keep painting.
    if (application) {
        application_ = G_APPLICATION(g_object_ref(application));
        shutdownHandler_ = g_signal_connect_swapped(application, "shutdown",
                                                    G_CALLBACK(+[](LauncherBadge* self) { self->stop(); }), this);
    }
    publish();
}

void LauncherBadge::stop() {
    if (connection_) {
        clear();
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }
    listeners_.clear();
    if (application_) {
        if (shutdownHandler_) g_signal_handler_disconnect(application_, shutdownHandler_);
        g_clear_object(&application_);
    }
    shutdownHandler_ = 0;
    g_clear_object(&connection_);
    sent_.reset();
}

void LauncherBadge::publish() {
    send(unreadCount());
}

void LauncherBadge::clear() {
    send(0);
}

void LauncherBadge::send(std::int64_t count) {
    if (!connection_ || sent_ == count) return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection_, nullptr, objectPath(appId_).c_str(), kInterface, "Update",
                                       g_variant_new("(sa{sv})", desktopUri(appId_).c_str(), &properties), &error)) {
        debugLog(std::string("launcher badge not sent: ") + error->message);
        g_error_free(error);
        return;
    }
    sent_ = count;
}

}  // namespace korvel
