#include "Service/LibnotifyNotifier.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include "Core/Log.h"

namespace korvel {

namespace {
// What the service sends is plain text. Only the body may be markup, and only
// on a server that says so; there it must be escaped.
std::string escaped(const std::string& text) {
    char* e = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(e);
    g_free(e);
    return out;
}

// Asked at each show: the server may be replaced while the client runs. Asked
// over D-Bus directly: libnotify's notify_get_server_caps warns when there is
// no session bus or server, which is an ordinary state here (the show that
// follows fails quietly and is logged).
bool serverReadsBodyMarkup() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    bool markup = false;
    GVariantIter* caps = nullptr;
    const char* cap = nullptr;
    g_variant_get(reply, "(as)", &caps);
    while (g_variant_iter_next(caps, "&s", &cap)) markup = markup || g_strcmp0(cap, "body-markup") == 0;
    g_variant_iter_free(caps);
    g_variant_unref(reply);
    return markup;
}
}  // namespace

LibnotifyNotifier::LibnotifyNotifier(const std::string& appName, std::string defaultActionLabel, std::string iconPath,
                                     ClickHandler onClick)
    : actionLabel_(std::move(defaultActionLabel)), iconPath_(std::move(iconPath)), onClick_(std::move(onClick)) {
    if (!notify_is_initted() && !notify_init(appName.c_str())) debugLog("libnotify could not be initialised");
}

LibnotifyNotifier::~LibnotifyNotifier() {
    *self_ = nullptr;
    while (!shown_.empty()) forget(shown_.begin());
}

void LibnotifyNotifier::forget(std::map<std::string, Shown>::iterator it) {
    NotifyNotification* n = it->second.notification;
    if (it->second.closedHandler) g_signal_handler_disconnect(n, it->second.closedHandler);
    shown_.erase(it);
    // Not released here: this may run inside one of its own signal emissions
    // (a click that opens the chat withdraws the notification).
    g_idle_add(
        [](gpointer data) {
            auto* notification = static_cast<NotifyNotification*>(data);
            notify_notification_clear_actions(notification);
            g_object_unref(notification);
            return G_SOURCE_REMOVE;
        },
        n);
}

namespace {
constexpr const char* extraAction = "extra";
}  // namespace

void LibnotifyNotifier::show(const std::string& id, const std::string& title, const std::string& body,
                             const std::string& payload) {
    showNotification(id, title, body, payload, "");
}

void LibnotifyNotifier::showWithAction(const std::string& id, const std::string& title, const std::string& body,
                                       const std::string& payload, const std::string& actionLabel) {
    showNotification(id, title, body, payload, actionLabel);
}

void LibnotifyNotifier::showNotification(const std::string& id, const std::string& title, const std::string& body,
                                         const std::string& payload, const std::string& actionLabel) {
    const std::string& summary = title;
    std::string text = serverReadsBodyMarkup() ? escaped(body) : body;
    auto it = shown_.find(id);
    // The buttons are those it was made with: a replacement keeps its place on
    // the screen, and a button's handler ignores a payload it has no use for.
    if (it == shown_.end()) {
        Shown entry;
        entry.notification = notify_notification_new(summary.c_str(), text.c_str(), iconPath_.c_str());
        if (!raisedByServer_)
            notify_notification_add_action(entry.notification, "default", actionLabel_.c_str(),
                                           &LibnotifyNotifier::onAction, new ActionTarget{self_, id},
                                           [](gpointer data) { delete static_cast<ActionTarget*>(data); });
        if (!actionLabel.empty())
            notify_notification_add_action(entry.notification, extraAction, actionLabel.c_str(),
                                           &LibnotifyNotifier::onAction, new ActionTarget{self_, id},
                                           [](gpointer data) { delete static_cast<ActionTarget*>(data); });
        entry.closedHandler = g_signal_connect_data(
            entry.notification, "closed", G_CALLBACK(&LibnotifyNotifier::onClosed), new ActionTarget{self_, id},
            [](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); }, GConnectFlags(0));
        it = shown_.emplace(id, std::move(entry)).first;
    } else {
        // Set directly: notify_notification_update refuses an empty title (an unknown sender).
        g_object_set(it->second.notification, "summary", summary.c_str(), "body", text.c_str(), "icon-name",
                     iconPath_.c_str(), nullptr);
    }
    it->second.payload = payload;
    GError* error = nullptr;
    if (!notify_notification_show(it->second.notification, &error)) {
        debugLog(std::string("notification not shown: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        forget(it);
    }
}

void LibnotifyNotifier::withdraw(const std::string& id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    GError* error = nullptr;
    if (!notify_notification_close(it->second.notification, &error)) {
        debugLog(std::string("notification not withdrawn: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    forget(it);
}

void LibnotifyNotifier::withdrawAll() {
    while (!shown_.empty()) {
        std::string id = shown_.begin()->first;
        withdraw(id);
    }
}

void LibnotifyNotifier::onAction(NotifyNotification* notification, char* action, void* data) {
    auto* target = static_cast<ActionTarget*>(data);
    LibnotifyNotifier* self = *target->self;
    if (!self) return;
    auto it = self->shown_.find(target->id);
    if (it == self->shown_.end() || it->second.notification != notification) return;
    // Lets the window that comes to the front take the focus the user gave.
    const char* token = notify_notification_get_activation_token(notification);
    self->activationToken_ = token ? token : "";
    // The handler may withdraw or replace this very notification, or this notifier.
    std::string payload = it->second.payload;
    it->second.actionInvoked = true;
    ClickHandler handler = g_strcmp0(action, extraAction) == 0 ? self->onExtraAction_ : self->onClick_;
    if (handler) handler(payload);
}

void LibnotifyNotifier::onClosed(NotifyNotification* notification, void* data) {
    auto* target = static_cast<ActionTarget*>(data);
    LibnotifyNotifier* self = *target->self;
    if (!self) return;
    auto it = self->shown_.find(target->id);
    if (it == self->shown_.end() || it->second.notification != notification) return;
    // Closed by the user (2 in the protocol) and not through one of its buttons.
    const bool dismissed = notify_notification_get_closed_reason(notification) == 2 && !it->second.actionInvoked;
    std::string payload = it->second.payload;
    // Gone from the desktop: the next one with this id is a new notification.
    self->forget(it);
    if (dismissed && self->raisedByServer_ && self->onDismissed_) {
        ClickHandler handler = self->onDismissed_;
        handler(payload);
    }
}

}  // namespace korvel
