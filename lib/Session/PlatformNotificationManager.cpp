#include "Session/PlatformNotificationManager.h"

#include <nlohmann/json.hpp>

#include "Core/Assets.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "Entities/Message.h"
#include "Entities/Notification.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/AppLocalizations.h"
#include "Localization/DateFormatter.h"
#include "Localization/SystemLocale.h"
#include "Service/AppStateManager.h"
#include "Service/LibnotifyNotifier.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"

namespace korvel {

PlatformNotificationManager& PlatformNotificationManager::instance() {
    static PlatformNotificationManager* manager = new PlatformNotificationManager();
    return *manager;
}

namespace {
// Installed as the library loads: the stores report whoever started the fetch
// (the window, a background update, a test).
[[maybe_unused]] const bool receiversInstalled = [] {
    auto& notices = DesktopNotices::receivers();
    notices.newItems = [](const NewItems& items) {
        PlatformNotificationManager::instance().raiseNotificationsFor(items);
    };
    notices.eventKnown = [](const Event& event) {
        PlatformNotificationManager::instance().enqueueEventNotification(event);
    };
    notices.withdraw = [](std::int64_t id) { PlatformNotificationManager::instance().removeNotification(id); };
    return true;
}();
}  // namespace

std::string PlatformNotificationManager::payload(const std::string& type, std::int64_t id) {
    nlohmann::ordered_json p;
    p["type"] = type;
    p["id"] = id;
    return p.dump();
}

Task<bool> PlatformNotificationManager::init() {
    std::string label;
    try {
        label = AppLocalizations::forSystemLocale()->text(Txt::platform_notification_action);
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
    notifier_ = std::make_shared<LibnotifyNotifier>("korvel", label, assetPath("lib/Resources/app_icon_128.png"),
                                                    [this](std::optional<std::string> p) { onNotificationClicked(p); });
    if (reminderTimer_) g_source_remove(reminderTimer_);
    reminderTimer_ = g_timeout_add_seconds(60, &PlatformNotificationManager::onReminderTimer, this);
    co_return true;
}

gboolean PlatformNotificationManager::onReminderTimer(gpointer data) {
    static_cast<PlatformNotificationManager*>(data)->checkReminders();
    return G_SOURCE_CONTINUE;
}

Task<void> PlatformNotificationManager::initLaunchDetails() {
    launchPayload.reset();
    try {
        // The libnotify service never has one: a freedesktop notification
        // server reports clicks over D-Bus to the process that is running and
        // cannot start the program with a payload.
        std::optional<std::string> text = notifier_ ? notifier_->launchPayload() : std::nullopt;
        if (text) {
            nlohmann::json decoded = nlohmann::json::parse(*text);
            if (decoded.is_object()) launchPayload = std::move(decoded);
        }
    } catch (const std::exception& e) {
        debugLog(std::string("launch details not read: ") + e.what());
    }
    co_return;
}

void PlatformNotificationManager::handleLaunchDetails() {
    if (!launchPayload) return;
    nlohmann::json payload = std::move(*launchPayload);
    launchPayload.reset();
    handlePayload(payload);
}

void PlatformNotificationManager::onNotificationClicked(std::optional<std::string> text) {
    if (!text) return;
    nlohmann::json decoded = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (decoded.is_object()) handlePayload(decoded);
}

void PlatformNotificationManager::handlePayload(const nlohmann::json& payload) {
    try {
        const auto& type = payload.at("type");
        if (!type.is_string()) return;
        auto& bus = NotifierManager::instance();
        if (type == "n") {
            bus.showTab(2);
        } else if (type == "e") {
            bus.showTab(1);
        } else if (type == "c") {
            const auto& id = payload.at("id");
            if (!id.is_number_integer()) throw std::runtime_error("chat id is not an integer: " + id.dump());
            bus.showTab(0, id.get<std::int64_t>());
        }
    } catch (const std::exception& e) {
        debugLog(std::string("notification payload not handled: ") + e.what());
    }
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
    // The desktop's server takes no subtitle, category or large image: a
    // notification is its id, title, body and payload.
    auto person = UserManager::instance().getById(personId);
    std::string title = person ? person->displayName : "";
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
    if (event.startTimestamp && event.startDate) pendingReminders.insert(event.id());
}

void PlatformNotificationManager::raiseNotificationsFor(const NewItems& items) {
    if (!items || !EntityManager::quietHoursAllow()) return;
    const auto& currentChat = EntityManager::instance().currentChatId;
    bool background = AppStateManager::instance().isCurrentWindowInBackground();
    auto& settings = SettingsManager::instance();
    for (const auto& item : *items) {
        if (auto chat = std::dynamic_pointer_cast<const Chat>(item)) {
            if (!settings.getBoolValue("pnChats") || !chat->lastMessage) continue;
            if (!currentChat || *currentChat != chat->id() || background)
                showNotification(chat->lastMessage, chat->id());
        } else if (auto event = std::dynamic_pointer_cast<const Event>(item)) {
            if (settings.getBoolValue("pnEvents") && event->userStatus == 1) showNotification(event);
        } else if (std::dynamic_pointer_cast<const Notification>(item)) {
            if (settings.getBoolValue("pnNotifications")) showNotification(item);
        }
    }
}

void PlatformNotificationManager::checkReminders() {
    std::int64_t nowMs = Clock::nowMicros() / 1000;
    std::int64_t aheadMs = std::int64_t(SettingsManager::instance().eventReminderInMinutes()) * 60000;
    std::vector<std::int64_t> reminded;
    for (std::int64_t id : pendingReminders) {
        EventPtr event = EventManager::instance().getById(id);
        if (!event || !event->startDate || remindedEvents.contains(id)) continue;
        if (event->startDate->ms < nowMs + aheadMs) {
            _showEventReminder(*event);
            reminded.push_back(id);
        }
    }
    for (std::int64_t id : reminded) {
        remindedEvents.insert(id);
        pendingReminders.erase(id);
    }
}

void PlatformNotificationManager::_showEventReminder(const Event& event) {
    if (!event.startTimestamp || !event.startDate) return;
    std::string body;
    try {
        body = DateFormatter::formatShortTime(*event.startDate, systemLocale());
    } catch (const std::exception& e) {
        debugLog(std::string("reminder time not formatted: ") + e.what());
    }
    if (event.location && !event.location->empty()) body += " | " + *event.location;
    if (notifier_) notifier_->show(event.id(), event.title, body, payload("e", event.id()));
}

}  // namespace korvel
