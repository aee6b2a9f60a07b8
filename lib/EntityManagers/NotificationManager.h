#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/Task.h"
#include "Entities/Notification.h"
#include "EntityManagers/AManager.h"
#include "Net/Response.h"

namespace korvel {

// The user's notifications, the unread count, the listen call, and the
// service's hidden control notifications.
class NotificationManager : public AManager<Notification> {
public:
    static NotificationManager& instance();

    struct FetchOptions {
        bool updatesOnly = false;
        NewItems notificationItems;
        std::optional<std::int64_t> olderThanId;
        std::optional<std::string> olderThanTimestamp;
        std::optional<std::string> statusForOrder;
        std::string limit = "20";
        std::function<void(NotificationPtr)> callback;
        // In time order whatever the setting, for cached rows only: a page
        // that confirms or removes them and adds nothing.
        bool confirmOnly = false;
    };
    Task<Response> fetchNotifications(FetchOptions options);
    NotificationPtr parseNotification(const nlohmann::json& map, const NewItems& items = nullptr);
    void handleHiddenNotification(const Notification& notification);
    Task<Response> countUnreadNotifications();
    Task<Response> listenForNotificationUpdates(bool waitForChanges = true);
    bool handleListenerResponse(const Response& response);
    std::vector<NotificationPtr> updateOrderedEntities() const;
    void clearAll();

    std::int64_t lastNotificationChangeTimestamp = 0;
    std::int64_t unreadCount = 0;

private:
    // As ChatManager::confirmCached.
    Task<void> confirmCached();
    bool confirming_ = false;

    NotificationManager() : AManager<Notification>(/*descending=*/true, StoreKind::notifications) {}
};

}  // namespace korvel
