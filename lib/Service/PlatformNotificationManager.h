#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Core/Task.h"
#include "Entities/IListEntity.h"

namespace korvel {

class Event;

// The desktop's notification service: show by id (a newer one with the same id
// replaces the older), withdraw one or all.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void show(std::int64_t id, const std::string& title, const std::string& body,
                      const std::string& payload) = 0;
    virtual void withdraw(std::int64_t id) = 0;
    virtual void withdrawAll() = 0;
};

// Desktop notifications for new messages, notifications and event invitations,
// and the queue of event reminders.
class PlatformNotificationManager {
public:
    static PlatformNotificationManager& instance();

    // The service in use; none shows nothing.
    void setNotifier(std::shared_ptr<DesktopNotifier> notifier) { notifier_ = std::move(notifier); }
    DesktopNotifier* notifier() const { return notifier_.get(); }

    // A chat's message (with the chat id as referenceId), a Notification or an Event.
    void showNotification(std::shared_ptr<const IListEntity> entity,
                          std::optional<std::int64_t> referenceId = std::nullopt);
    void removeNotification(std::int64_t id);
    void removeAllNotifications();
    void enqueueEventNotification(const Event& event);

    // {"type": type, "id": id}
    static std::string payload(const std::string& type, std::int64_t id);

    std::set<std::int64_t> pendingReminders;
    std::set<std::int64_t> remindedEvents;

private:
    PlatformNotificationManager() = default;
    std::shared_ptr<DesktopNotifier> notifier_;
};

}  // namespace korvel
