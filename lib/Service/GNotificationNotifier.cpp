#include "Service/GNotificationNotifier.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "Core/Log.h"

namespace korvel {

namespace {
// The detailed names below are these with the "app." prefix, which addresses actions in the
// application's own map. Each pair must be changed together, or a click finds no action.
constexpr const char* clickAction = "notification-clicked";
constexpr const char* buttonAction = "notification-button";
constexpr const char* clickDetailed = "app.notification-clicked";
constexpr const char* buttonDetailed = "app.notification-button";

// The main window to the front. Called inside the action's emission, while
// GTK holds the startup token the shell sent with it.
void presentWindow(GApplication* application) {
    if (!GTK_IS_APPLICATION(application)) return;
    // The list belongs to GTK and is not freed here; it is null when no window is open.
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
    // The most recently focused first; image windows are processes of their own.
    if (windows) gtk_window_present(GTK_WINDOW(windows->data));
}
}  // namespace

// For the id "org.example.App" this looks for applications/org.example.App.desktop under the
// user's data directory, then under each system one until found. An application without an id
// gives false.
bool GNotificationNotifier::hasDesktopFile(GApplication* application) {
    const char* id = application ? g_application_get_application_id(application) : nullptr;
    if (!id) return false;
    // Looked up on the disk: GIO's index of desktop files may not have seen
    // one this process has just written.
    gchar* name = g_strconcat(id, ".desktop", nullptr);
    auto exists = [name](const char* dir) {
        gchar* path = g_build_filename(dir, "applications", name, nullptr);
        bool found = g_file_test(path, G_FILE_TEST_EXISTS);
        g_free(path);
        return found;
    };
    bool found = exists(g_get_user_data_dir());
    for (const gchar* const* dir = g_get_system_data_dirs(); !found && *dir; ++dir) found = exists(*dir);
    g_free(name);
    return found;
}

// The local checks come first because the bus call blocks the caller, for up to 2000 ms. A call
// that fails or times out counts as no support.
GNotificationNotifier::Support GNotificationNotifier::support(GApplication* application) {
    if (!application || !g_application_get_is_registered(application) || g_application_get_is_remote(application))
        return Support::none;
    // A non-unique application does not own its id on the bus, so a click could not be delivered
    // to it.
    if (g_application_get_flags(application) & G_APPLICATION_NON_UNIQUE) return Support::none;
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus) return Support::none;
    GError* error = nullptr;
    // NameHasOwner reports only a name owned right now; it does not start a service that could be
    // activated.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.gtk.Notifications"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return Support::none;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) return Support::none;
    return hasDesktopFile(application) ? Support::ready : Support::withoutDesktopFile;
}

GNotificationNotifier::GNotificationNotifier(GApplication* application, std::string iconPath, ClickHandler onClick,
                                             ClickHandler onButton)
    : application_(application),
      iconPath_(std::move(iconPath)),
      onClick_(std::move(onClick)),
      onButton_(std::move(onButton)) {
    // Held until the destructor, which still needs the application's action map.
    g_object_ref(application_);
    // Adding an action replaces one of the same name, so an application can serve one such
    // notifier at a time. The string parameter type must match the "s" targets set in send().
    for (const char* name : {clickAction, buttonAction}) {
        GSimpleAction* action = g_simple_action_new(name, G_VARIANT_TYPE_STRING);
        g_signal_connect(action, "activate", G_CALLBACK(&GNotificationNotifier::onActivated), this);
        g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
        // The map holds its own reference, so this gives up only the constructor's.
        g_object_unref(action);
    }
}

GNotificationNotifier::~GNotificationNotifier() {
    for (const char* name : {clickAction, buttonAction}) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application_), name);
        // The handlers carry a bare pointer to this object. Disconnecting them matters even though
        // the action is removed next, since something else may still hold a reference to it.
        if (action) g_signal_handlers_disconnect_by_data(action, this);
        g_action_map_remove_action(G_ACTION_MAP(application_), name);
    }
    g_object_unref(application_);
}

void GNotificationNotifier::show(const std::string& id, const std::string& title, const std::string& body,
                                 const std::string& payload) {
    send(id, title, body, payload, "");
}

void GNotificationNotifier::showWithAction(const std::string& id, const std::string& title, const std::string& body,
                                           const std::string& payload, const std::string& actionLabel) {
    send(id, title, body, payload, actionLabel);
}

void GNotificationNotifier::send(const std::string& id, const std::string& title, const std::string& body,
                                 const std::string& payload, const std::string& buttonLabel) {
    // The shell shows the title and body as plain text.
    GNotification* notification = g_notification_new(title.c_str());
    if (!body.empty()) g_notification_set_body(notification, body.c_str());
    GFile* file = g_file_new_for_path(iconPath_.c_str());
    GIcon* icon = g_file_icon_new(file);
    g_notification_set_icon(notification, icon);
    g_object_unref(icon);
    g_object_unref(file);
    g_notification_set_default_action_and_target(notification, clickDetailed, "s", payload.c_str());
    if (!buttonLabel.empty())
        g_notification_add_button_with_target(notification, buttonLabel.c_str(), buttonDetailed, "s", payload.c_str());
    // The same id replaces the one shown before.
    g_application_send_notification(application_, id.c_str(), notification);
    g_object_unref(notification);
    shown_.insert(id);
}

void GNotificationNotifier::withdraw(const std::string& id) {
    if (!shown_.erase(id)) return;
    g_application_withdraw_notification(application_, id.c_str());
}

void GNotificationNotifier::withdrawAll() {
    while (!shown_.empty()) {
        std::string id = *shown_.begin();  // a copy: withdraw erases the element
        withdraw(id);
    }
}

// Payload, application and handler are copied to locals first, because the handler may destroy
// this notifier; self is not used after the copies. The id stays in shown_, so a later withdraw
// still goes out.
void GNotificationNotifier::onActivated(GSimpleAction* action, GVariant* parameter, gpointer data) {
    auto* self = static_cast<GNotificationNotifier*>(data);
    std::string payload = parameter ? g_variant_get_string(parameter, nullptr) : "";
    bool clicked = g_strcmp0(g_action_get_name(G_ACTION(action)), clickAction) == 0;
    GApplication* application = self->application_;
    ClickHandler handler = clicked ? self->onClick_ : self->onButton_;
    // Only a click on the notification itself raises the window, and before the handler runs; the
    // button leaves that to its handler.
    if (clicked) presentWindow(application);
    if (handler) handler(payload);
}

}  // namespace korvel
