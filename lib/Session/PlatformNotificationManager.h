#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Core/Task.h"
#include "Entities/IListEntity.h"
#include "Entities/Message.h"
#include "Service/DesktopNotifier.h"
#include "Service/NotifierManager.h"

namespace korvel {

class Event;

// Desktop notifications for new messages, notifications and event invitations,
// the event reminders, and clicks turned into tab switches.
class PlatformNotificationManager {
public:
    static PlatformNotificationManager& instance();

    // Connects to the desktop's notification server (default action label in
    // the system locale's language, the program's icon, clicks handled by
    // onNotificationClicked) and (re)starts the reminder check. Always true.
    Task<bool> init();
    // Remembers the payload of the notification that launched the program.
    Task<void> initLaunchDetails();
    // Handles and forgets that payload (the main screen, when first shown).
    void handleLaunchDetails();
    // A chat asked for on the command line (`--chat ID`): opened now when the
    // main screen is up, else when it first shows, as a launching click is.
    void openChatFromCommandLine(std::int64_t chatId, bool mainScreenShown);
    // The desktop's notification server asks for no permission.
    void requestPermissions() {}

    // The service in use; none shows nothing.
    void setNotifier(std::shared_ptr<DesktopNotifier> notifier) {
        notifier_ = std::move(notifier);
        desktopFilePending_ = false;
    }
    DesktopNotifier* notifier() const { return notifier_.get(); }

    // A chat's message (with the chat id as referenceId and the count of its
    // waiting messages), a Notification or an Event.
    void showNotification(std::shared_ptr<const IListEntity> entity,
                          std::optional<std::int64_t> referenceId = std::nullopt, std::int64_t waiting = 1);
    void removeNotification(NoticeKind kind, std::int64_t id);
    void removeAllNotifications();
    void enqueueEventNotification(const Event& event);
    // After an update fetch: raises what the settings, quiet hours and the open
    // chat allow of the new unread items.
    void raiseNotificationsFor(const NewItems& items);
    // A chat at "only mentions and quotes" got messages that concern the
    // user: one notification for the chat, as for any other chat.
    void raiseMentionNotification(std::int64_t chatId, const MessagePtr& newest, std::int64_t count);

    // The reminder check: every pending event that starts within the reminder
    // time (or already started) is reminded once per process.
    void checkReminders();
    // Sleeps until the earliest pending reminder is due rather than checking
    // every minute; re-armed when the pending events, the events or the
    // reminder time change. Returns the wait in ms, none when nothing is pending.
    std::optional<std::int64_t> rescheduleReminders();
    // Title: the event's title; body: "5:08 PM" or "5:08 PM | Room 2".
    void _showEventReminder(const Event& event);

    // What init chooses on GNOME Shell under Wayland: notifications without a
    // default action, which the shell raises the window for; the window becoming
    // active together with the notification's dismissal is its click.
    void useShellRaisedNotifications(const std::string& label, const std::string& icon);

    // A click on one of the notifications, with its payload: brings the
    // matching tab (and chat) to the front.
    void onNotificationClicked(std::optional<std::string> payload);

    // {"type": type, "id": id}
    static std::string payload(const std::string& type, std::int64_t id);

    // "Mark as read" on a chat's notification: marks the chat read on the
    // service and withdraws the notification.
    void onMarkReadChosen(std::optional<std::string> payload);

    // The token the notification server sent with the latest click, taken by
    // the window that comes to the front ("" when the server sent none).
    std::optional<std::string> activationToken;

    std::set<std::int64_t> pendingReminders;
    std::set<std::int64_t> remindedEvents;
    std::optional<nlohmann::json> launchPayload;
    std::optional<std::int64_t> commandLineChat;

private:
    PlatformNotificationManager() = default;
    void handlePayload(const nlohmann::json& payload);
    void initLibnotify(const std::string& label, const std::string& icon);
    void useGNotification();
    void pairDismissalWithActivation(std::optional<std::string> payload, bool dismissedNow);
    DesktopNotifier* currentNotifier();
    static gboolean onReminderTimer(gpointer data);
    static Task<void> markChatRead(std::int64_t chatId);
    static std::pair<std::string, std::string> withheld(const std::string& title, const std::string& body);

    std::shared_ptr<DesktopNotifier> notifier_;
    // GNotification waits for the desktop file of this start.
    bool desktopFilePending_ = false;
    guint reminderTimer_ = 0;
    // GNOME Shell on Wayland: a click raises the window and closes the
    // notification as dismissed; the two together open its chat.
    std::optional<std::string> dismissedPayload_;
    std::int64_t dismissedAt_ = 0;
    std::int64_t resumedAt_ = 0;
    int resumeObserver_ = 0;
    ListenerRegistration listeners_;
};

}  // namespace korvel
