#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Service/DesktopNotifier.h"

namespace korvel {

// Notifications sent through the unique application (GNotification), where
// the desktop serves org.gtk.Notifications (GNOME Shell). A click reaches the
// application as an action activated over D-Bus with the shell's startup
// token, so the window may take the focus; libnotify's ActionInvoked carries
// none there.
class GNotificationNotifier : public DesktopNotifier {
public:
    using ClickHandler = std::function<void(std::optional<std::string> payload)>;

    // Whether `application` can use this path: registered on the session bus
    // as the primary instance, with a server of org.gtk.Notifications there,
    // and a desktop file of its id (the shell shows nothing without one; a
    // program run from its build tree writes it at its first start).
    enum class Support { none, withoutDesktopFile, ready };
    static Support support(GApplication* application);
    static bool hasDesktopFile(GApplication* application);

    // Adds the application's actions "notification-clicked" and
    // "notification-button" (a payload string each).
    GNotificationNotifier(GApplication* application, std::string iconPath, ClickHandler onClick, ClickHandler onButton);
    ~GNotificationNotifier() override;
    GNotificationNotifier(const GNotificationNotifier&) = delete;
    GNotificationNotifier& operator=(const GNotificationNotifier&) = delete;

    void show(const std::string& id, const std::string& title, const std::string& body,
              const std::string& payload) override;
    void showWithAction(const std::string& id, const std::string& title, const std::string& body,
                        const std::string& payload, const std::string& actionLabel) override;
    void withdraw(const std::string& id) override;
    void withdrawAll() override;

private:
    static void onActivated(GSimpleAction* action, GVariant* parameter, gpointer data);
    void send(const std::string& id, const std::string& title, const std::string& body, const std::string& payload,
              const std::string& buttonLabel);

    GApplication* application_;
    std::string iconPath_;
    ClickHandler onClick_;
    ClickHandler onButton_;
    std::set<std::string> shown_;
};

}  // namespace korvel
