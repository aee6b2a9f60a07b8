/*
 * Turns a message, notification or event into a desktop notification by picking a person, a body
 * and a one-letter type, then hands it to the notifier if one is set. Event reminders take a
 * separate path: they are only queued as ids in a set, which the removal methods also clean up.
 */
#include "Service/PlatformNotificationManager.h"

#include <nlohmann/json.hpp>

#include "Entities/Event.h"
#include "Entities/Message.h"
#include "Entities/Notification.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/SettingsManager.h"

namespace korvel {

PlatformNotificationManager& PlatformNotificationManager::instance() {
    // Never destroyed, so it stays usable while other static objects are torn down at exit.
    static PlatformNotificationManager* manager = new PlatformNotificationManager();
    return *manager;
}

std::string PlatformNotificationManager::payload(const std::string& type, std::int64_t id) {
    nlohmann::ordered_json p;
    p["type"] = type;
    p["id"] = id;
    return p.dump();
}

void PlatformNotificationManager::showNotification(std::shared_ptr<const IListEntity> entity,
                                                   std::optional<std::int64_t> referenceId) {
    if (!entity) return;
    std::optional<std::int64_t> personId;
    std::string body;
    std::string type;
    if (auto message = std::dynamic_pointer_cast<const Message>(entity)) {
        personId = message->senderID;
        body = message->mainText();
        type = "c";
    } else if (auto notification = std::dynamic_pointer_cast<const Notification>(entity)) {
        personId = notification->creatorID;
        body = notification->title;
        type = "n";
    } else if (auto event = std::dynamic_pointer_cast<const Event>(entity)) {
        personId = event->creatorID;
        body = event->title;
        type = "e";
    } else {
        return;
    }
    auto person = UserManager::instance().getById(personId);
    // An unknown person leaves the title empty; the notification is still shown.
    std::string title = person ? person->displayName : "";
    // Message 7 shown with referenceId 3 goes out under id 3 with the payload {"type":"c","id":3},
    // so a later message given the same reference replaces it.
    std::int64_t id = referenceId.value_or(entity->id());
    if (notifier_) notifier_->show(id, title, body, payload(type, id));
}

void PlatformNotificationManager::removeNotification(std::int64_t id) {
    pendingReminders.erase(id);
    if (notifier_) notifier_->withdraw(id);
}

void PlatformNotificationManager::removeAllNotifications() {
    pendingReminders.clear();
    if (notifier_) notifier_->withdrawAll();
}

void PlatformNotificationManager::enqueueEventNotification(const Event& event) {
    if (!SettingsManager::instance().eventPlatformNotificationsEnabled()) return;
    // An event lacking either start value is not queued, and queuing one twice keeps a single
    // entry.
    if (event.startTimestamp && event.startDate) pendingReminders.insert(event.id());
}

}  // namespace korvel
