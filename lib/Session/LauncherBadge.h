#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Service/NotifierManager.h"

namespace korvel {

// The unread count on the application's icon: the LauncherEntry "Update"
// signal that docks and task managers paint as a badge, sent on the session
// bus for the application's desktop file whenever the count changes, and a
// cleared one at sign-out and when the application shuts down.
class LauncherBadge {
public:
    static LauncherBadge& instance();

    // Follows the chats' counts on the bus from now on, on `connection` for
    // the application with `appId` (the connection of the running
    // GApplication and its id when none is given).
    void start(GDBusConnection* connection = nullptr, std::optional<std::string> appId = std::nullopt);
    void stop();
    // Sends the count as it is now (only when it changed since the last one sent).
    void publish();
    void clear();

    // What the badge shows: the unread messages of all chats.
    static std::int64_t unreadCount();
    static std::string desktopUri(const std::string& appId);
    static std::string objectPath(const std::string& appId);

private:
    LauncherBadge() = default;
    void send(std::int64_t count);
    GDBusConnection* connection_ = nullptr;
    std::string appId_;
    std::optional<std::int64_t> sent_;
    gulong shutdownHandler_ = 0;
    GApplication* application_ = nullptr;
    ListenerRegistration listeners_;
};

}  // namespace korvel
