#include "Session/PlatformNotificationManager.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "Core/Assets.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/PlainText.h"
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
#include "Service/GNotificationNotifier.h"
#include "Service/LibnotifyNotifier.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"

namespace korvel {

namespace {
// Without a default display, or with a GDK built without Wayland, the answer is false and init
// takes its other branch.
bool onWayland() {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
    return false;
#endif
}
}  // namespace

PlatformNotificationManager& PlatformNotificationManager::instance() {
    // The manager is never destroyed, so the raw this captured by the timer, the observers and the
    // click handlers stays valid until the process ends.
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
    notices.mentioned = [](std::int64_t chatId, const MessagePtr& newest, std::int64_t count) {
        PlatformNotificationManager::instance().raiseMentionNotification(chatId, newest, count);
    };
    notices.withdraw = [](NoticeKind kind, std::int64_t id) {
        PlatformNotificationManager::instance().removeNotification(kind, id);
    };
    return true;
}();
}  // namespace

// The ordered JSON type keeps the keys as inserted: payload("c", 7) gives {"type":"c","id":7}.
// onNotificationClicked and onMarkReadChosen parse this text again, so a changed key must be
// changed there and in handlePayload too.
std::string PlatformNotificationManager::payload(const std::string& type, std::int64_t id) {
    nlohmann::ordered_json p;
    p["type"] = type;
    p["id"] = id;
    return p.dump();
}

// Can run again: the notifier is replaced, and the earlier listener and activation observer are
// removed before new ones are added. A label that cannot be read is logged and left empty, and the
// setup goes on.
Task<bool> PlatformNotificationManager::init() {
    std::string label;
    try {
        label = AppLocalizations::forSystemLocale()->text(Txt::platform_notification_action);
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
    const std::string icon = assetPath("lib/Resources/app_icon_128.png");
    auto support = GNotificationNotifier::support(g_application_get_default());
    // Under Wayland this branch is taken whether or not the desktop file is there yet, so no later
    // switch to GNotification is wanted and the pending flag is cleared.
    if (support != GNotificationNotifier::Support::none && onWayland()) {
        useShellRaisedNotifications(label, icon);
        desktopFilePending_ = false;
        debugLog("notifications through libnotify, raised by the shell");
    } else {
        // When only the desktop file is missing, libnotify serves for now and desktopFilePending_
        // makes currentNotifier look for the file before each notification is shown.
        if (support == GNotificationNotifier::Support::ready)
            useGNotification();
        else
            initLibnotify(label, icon);
        desktopFilePending_ = support == GNotificationNotifier::Support::withoutDesktopFile;
        debugLog(support == GNotificationNotifier::Support::ready ? "notifications through the application"
                 : desktopFilePending_ ? "notifications through libnotify until the desktop file is there"
                                       : "notifications through libnotify");
    }
    // Drops the registration of an earlier init, which would otherwise reschedule a second time on
    // every event update.
    listeners_.clear();
    // A moved event may be due at another time.
    listeners_.listen(NotifierEvent::eventsUpdated, [this] { rescheduleReminders(); });
    rescheduleReminders();
    co_return true;
}

void PlatformNotificationManager::useGNotification() {
    // GNOME Shell: clicks come back as the application's actions with the
    // shell's startup token, which GTK hands to the window it presents.
    notifier_ = std::make_shared<GNotificationNotifier>(
        g_application_get_default(), assetPath("lib/Resources/app_icon_128.png"),
        [this](std::optional<std::string> p) {
            // Present but empty: a click has happened, but there is no token here for the window
            // to use. It is set before the click is handled, because handling it may bring the
            // window forward.
            activationToken = std::string();
            onNotificationClicked(p);
        },
        [this](std::optional<std::string> p) { onMarkReadChosen(p); });
}

void PlatformNotificationManager::useShellRaisedNotifications(const std::string& label, const std::string& icon) {
    // GNOME Shell 43 sends a click on the application's notification with the
    // startup id "_TIME0", which no Wayland compositor takes as a token: the
    // window would stay behind. A notification without a default action is
    // raised by the shell itself, as it activates the application's window.
    initLibnotify(label, icon);
    // The cast holds because initLibnotify has just put a LibnotifyNotifier into notifier_; the
    // two calls must stay in this order.
    auto notifier = std::static_pointer_cast<LibnotifyNotifier>(notifier_);
    notifier->setClickRaisedByServer([this](std::optional<std::string> p) { pairDismissalWithActivation(p, true); });
    auto& app = AppStateManager::instance();
    // Zero means no observer yet. One left over from an earlier init would report each activation
    // twice, and the second report could be taken for an activation of its own.
    if (resumeObserver_) app.removeResumeObserver(resumeObserver_);
    // Also the first activation: a start in the background may be raised by a click.
    resumeObserver_ = app.addActivationObserver([this] { pairDismissalWithActivation(std::nullopt, false); });
}

// Whichever signal comes first is stored with its time, and the second one completes the click.
// With an activation at 10.0 s and a dismissal at 10.2 s, the 0.2 s gap is under 3 s and the
// dismissed payload is opened. With the dismissal at 14 s, the payload is kept instead and waits
// for an activation before 17 s.
void PlatformNotificationManager::pairDismissalWithActivation(std::optional<std::string> payload, bool dismissedNow) {
    // The shell raises the window, then closes the notification; which of the
    // two reaches this process first is open. Apart by more than this, a
    // close is the user's dismissal and an activation the user's own.
    constexpr std::int64_t pairedWithinUs = 3 * G_USEC_PER_SEC;
    const std::int64_t now = g_get_monotonic_time();
    if (dismissedNow) {
        if (resumedAt_ && now - resumedAt_ < pairedWithinUs) {
            // Zero stands for no activation waiting. Using it up here keeps one activation from
            // turning a second dismissal into a click as well.
            resumedAt_ = 0;
            activationToken = std::string();
            onNotificationClicked(payload);
            return;
        }
        // Only the latest dismissal is kept, so a later one overwrites a payload still waiting for
        // its activation.
        dismissedPayload_ = std::move(payload);
        dismissedAt_ = now;
        return;
    }
    if (dismissedPayload_ && now - dismissedAt_ < pairedWithinUs) {
        // The payload is taken out before it is handled, so the next activation cannot open the
        // same item again.
        std::optional<std::string> clicked = std::exchange(dismissedPayload_, std::nullopt);
        activationToken = std::string();
        onNotificationClicked(clicked);
        return;
    }
    // A dismissal that is too old was the user's own and is forgotten; this activation now waits
    // for a dismissal that may still follow.
    dismissedPayload_.reset();
    resumedAt_ = now;
}

// Called just before something is shown, which is when a waiting change to GNotification takes
// place. The returned pointer is owned by notifier_ and is good only until that is replaced; it is
// null when no notifier is set.
DesktopNotifier* PlatformNotificationManager::currentNotifier() {
    // The desktop file this start wrote has appeared: the shell can show ours now.
    if (desktopFilePending_ && GNotificationNotifier::hasDesktopFile(g_application_get_default())) {
        desktopFilePending_ = false;
        // What libnotify has shown is withdrawn while its notifier is still at hand: later
        // withdrawals go to the new notifier.
        if (notifier_) notifier_->withdrawAll();
        useGNotification();
        debugLog("notifications through the application");
    }
    return notifier_.get();
}

void PlatformNotificationManager::initLibnotify(const std::string& label, const std::string& icon) {
    auto notifier = std::make_shared<LibnotifyNotifier>("korvel", label, icon, nullptr);
    // The click handler is stored in the notifier itself, so capturing a shared pointer there
    // would make it own itself and never be freed.
    std::weak_ptr<LibnotifyNotifier> weak = notifier;
    auto tokenOf = [weak]() -> std::string {
        auto n = weak.lock();
        return n ? n->activationToken() : std::string();
    };
    notifier->setClickHandler([this, tokenOf](std::optional<std::string> p) {
        // The token is stored before the click is handled, since the window that comes to the
        // front takes it from here.
        activationToken = tokenOf();
        onNotificationClicked(p);
    });
    notifier->setActionHandler([this](std::optional<std::string> p) { onMarkReadChosen(p); });
    notifier_ = notifier;
}

gboolean PlatformNotificationManager::onReminderTimer(gpointer data) {
    auto* manager = static_cast<PlatformNotificationManager*>(data);
    // The id is forgotten first, because checkReminders ends in rescheduleReminders, which removes
    // any timer still recorded. This source ends through its return value instead.
    manager->reminderTimer_ = 0;
    manager->checkReminders();
    return G_SOURCE_REMOVE;
}

// Replaces the running timer with one for the earliest pending reminder. An id whose event is not
// known or has no start date is passed over but stays pending, so a later eventsUpdated can still
// give it a time.
std::optional<std::int64_t> PlatformNotificationManager::rescheduleReminders() {
    if (reminderTimer_) g_source_remove(std::exchange(reminderTimer_, 0));
    std::int64_t aheadMs = std::int64_t(SettingsManager::instance().eventReminderInMinutes()) * 60000;
    std::optional<std::int64_t> due;
    for (std::int64_t id : pendingReminders) {
        EventPtr event = EventManager::instance().getById(id);
        if (!event || !event->startDate || remindedEvents.contains(id)) continue;
        // checkReminders reminds once the start is less than the reminder time away.
        std::int64_t at = event->startDate->ms - aheadMs + 1;
        // The extra millisecond matches the strict comparison in checkReminders. With 15 minutes
        // of notice, an event at 10:00:00.000 is due at 09:45:00.001; a timer one millisecond
        // earlier would find nothing to remind.
        if (!due || at < *due) due = at;
    }
    if (!due) return std::nullopt;
    // The main loop's timers stand still while the machine sleeps and do not
    // see the wall clock moved: a long wait is taken in steps.
    constexpr std::int64_t longestStepMs = 15 * 60000;
    // A reminder already overdue gives 0 and fires on the next turn of the main loop. One due in
    // 40 minutes is reached in waits of 15, 15 and 10 minutes, and each early check finds nothing
    // and sets the timer again.
    std::int64_t waitMs = std::clamp<std::int64_t>(*due - Clock::nowMicros() / 1000, 0, longestStepMs);
    reminderTimer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(waitMs),
                                        &PlatformNotificationManager::onReminderTimer, this, nullptr);
    return waitMs;
}

// Needs the notifier that init sets; without one there is no payload. Text that is not valid JSON
// is logged, and JSON other than an object is ignored, so launchPayload holds an object or
// nothing.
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
    // A click that launched the program goes before the command line's chat.
    if (!launchPayload && commandLineChat) launchPayload = nlohmann::json::parse(payload("c", *commandLineChat));
    // The command line's chat is dropped even when a launching click won, so it cannot open at
    // some later call.
    commandLineChat.reset();
    if (!launchPayload) return;
    // Moved out and reset before handling, so the payload is acted on once. From here on the local
    // name hides the static payload() used above.
    nlohmann::json payload = std::move(*launchPayload);
    launchPayload.reset();
    handlePayload(payload);
}

void PlatformNotificationManager::openChatFromCommandLine(std::int64_t chatId, bool mainScreenShown) {
    if (!mainScreenShown) {
        commandLineChat = chatId;
        return;
    }
    // Goes the way of a click: chat 7 becomes {"type":"c","id":7} and ends in showTab(0, 7).
    handlePayload(nlohmann::json::parse(payload("c", chatId)));
}

void PlatformNotificationManager::onNotificationClicked(std::optional<std::string> text) {
    if (!text) return;
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // check below drops it along with arrays and plain values.
    nlohmann::json decoded = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (decoded.is_object()) handlePayload(decoded);
}

// Goes on only for a "c" payload with an integer id, the one kind that showNotification sends out
// with this action. The service call is spawned because the notifier's callback cannot wait for
// it.
void PlatformNotificationManager::onMarkReadChosen(std::optional<std::string> text) {
    if (!text) return;
    nlohmann::json decoded = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!decoded.is_object() || decoded.value("type", "") != "c") return;
    auto id = decoded.find("id");
    if (id == decoded.end() || !id->is_number_integer()) return;
    spawn(markChatRead(id->get<std::int64_t>()));
}

Task<void> PlatformNotificationManager::markChatRead(std::int64_t chatId) {
    Response answer = co_await LoginManager::instance().loginIfFailed(
        [chatId] { return ChatManager::instance().marksAsRead(chatId); });
    if (!answer.success()) {
        debugLog("chat not marked read from its notification: " + std::to_string(answer.statusCode()));
        co_return;
    }
    instance().removeNotification(NoticeKind::chat, chatId);
    NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated, {chatId});
}

// The type alone picks the tab for "n" and "e"; the id is read just for "c", to open that chat.
// Other type names do nothing. A missing key makes at() throw, which is logged below, so a bad
// payload does not reach the caller as an exception.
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
                                                   std::optional<std::int64_t> referenceId, std::int64_t waiting) {
    if (!entity) return;
    std::optional<std::int64_t> personId;
    std::string body;
    std::string type;
    NoticeKind kind = NoticeKind::chat;
    if (auto message = std::dynamic_pointer_cast<const Message>(entity)) {
        personId = message->senderID;
        body = message->mainText();
        type = "c";
    } else if (auto notification = std::dynamic_pointer_cast<const Notification>(entity)) {
        personId = notification->creatorID;
        body = notification->title;
        type = "n";
        kind = NoticeKind::post;
    } else if (auto event = std::dynamic_pointer_cast<const Event>(entity)) {
        personId = event->creatorID;
        body = event->title;
        type = "e";
        kind = NoticeKind::event;
    } else {
        return;
    }
    // The desktop's server takes no subtitle, category or large image: a
    // notification is its id, title, body and payload.
    auto person = UserManager::instance().getById(personId);
    // A name may carry direction controls that turn the desktop's line around.
    std::string title = person ? withoutBidiControls(person->displayName) : "";
    std::int64_t id = referenceId.value_or(entity->id());
    body = previewCut(body);
    if (DesktopNotifier* notifier = currentNotifier()) {
        auto [shownTitle, shownBody] = withheld(title, body);
        // "3 new messages" above the newest one: the count is no content and
        // stays unless the setting hides even the sender.
        if (type == "c" && waiting > 1 && SettingsManager::getV("pnContent") != "nothing") {
            std::string count;
            try {
                count = std::to_string(waiting) + " " +
                        std::string(AppLocalizations::forSystemLocale()->text(Txt::newMessages));
            } catch (const std::exception& e) {
                debugLog(e.what());
            }
            shownBody = shownBody.empty() ? count : count + "\n" + shownBody;
        }
        if (type == "c") {
            std::string markRead;
            try {
                markRead = AppLocalizations::forSystemLocale()->text(Txt::markAsRead);
            } catch (const std::exception& e) {
                debugLog(e.what());
            }
            notifier->showWithAction(noticeId(kind, id), shownTitle, shownBody, payload(type, id), markRead);
        } else {
            notifier->show(noticeId(kind, id), shownTitle, shownBody, payload(type, id));
        }
    }
}

// What the setting "pnContent" lets a notification show on a screen others
// may see: everything, the sender (or the event) only, or nothing of it.
std::pair<std::string, std::string> PlatformNotificationManager::withheld(const std::string& title,
                                                                          const std::string& body) {
    // An unset setting counts as "senderAndMessage", and a value not known here also shows
    // everything: just "senderOnly" and "nothing" hide text.
    std::string content = SettingsManager::getV("pnContent").value_or("senderAndMessage");
    if (content != "senderOnly" && content != "nothing") return {title, body};
    std::string hidden;
    try {
        hidden = AppLocalizations::forSystemLocale()->text(Txt::privateNotification);
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
    // Without a known sender there is nothing else to show.
    if (content == "senderOnly" && !title.empty()) return {title, ""};
    // Reached for "nothing", and for "senderOnly" when the title is empty; the general text then
    // takes the title's place.
    return {hidden, ""};
}

void PlatformNotificationManager::removeNotification(NoticeKind kind, std::int64_t id) {
    if (kind == NoticeKind::event && pendingReminders.erase(id)) rescheduleReminders();
    if (notifier_) notifier_->withdraw(noticeId(kind, id));
}

void PlatformNotificationManager::removeAllNotifications() {
    // remindedEvents is left alone, so an event already reminded is not reminded again in this
    // process. With the pending set empty, the reschedule just stops the timer.
    pendingReminders.clear();
    rescheduleReminders();
    if (notifier_) notifier_->withdrawAll();
}

// An event without a start is refused, as no due time can be worked out for it. Reporting the same
// event twice is harmless: the set holds an id once, and ids in remindedEvents are skipped by the
// timer and the check.
void PlatformNotificationManager::enqueueEventNotification(const Event& event) {
    if (!SettingsManager::instance().eventPlatformNotificationsEnabled()) return;
    if (!event.startTimestamp || !event.startDate) return;
    pendingReminders.insert(event.id());
    rescheduleReminders();
}

void PlatformNotificationManager::raiseNotificationsFor(const NewItems& items) {
    // Quiet hours drop the whole batch, and nothing is kept here for later. Reminders do not pass
    // through this method.
    if (!items || !EntityManager::quietHoursAllow()) return;
    const auto& currentChat = EntityManager::instance().currentChatId;
    bool background = AppStateManager::instance().isCurrentWindowInBackground();
    auto& settings = SettingsManager::instance();
    for (const auto& item : *items) {
        if (auto chat = std::dynamic_pointer_cast<const Chat>(item)) {
            if (!settings.getBoolValue("pnChats") || !chat->lastMessage) continue;
            // With chat 7 open and the window in front, news in chat 7 stays silent while chat 8
            // is shown. With the window in the background, both are shown.
            if (!currentChat || *currentChat != chat->id() || background)
                showNotification(chat->lastMessage, chat->id(), chat->unreadNotificationsCount);
        } else if (auto event = std::dynamic_pointer_cast<const Event>(item)) {
            if (settings.getBoolValue("pnEvents") && event->userStatus == 1) showNotification(event);
        } else if (std::dynamic_pointer_cast<const Notification>(item)) {
            if (settings.getBoolValue("pnNotifications")) showNotification(item);
        }
    }
}

void PlatformNotificationManager::raiseMentionNotification(std::int64_t chatId, const MessagePtr& newest,
                                                           std::int64_t count) {
    if (!newest || !EntityManager::quietHoursAllow() || !SettingsManager::instance().getBoolValue("pnChats")) return;
    const auto& currentChat = EntityManager::instance().currentChatId;
    if (currentChat && *currentChat == chatId && !AppStateManager::instance().isCurrentWindowInBackground()) return;
    showNotification(newest, chatId, count);
}

void PlatformNotificationManager::checkReminders() {
    std::int64_t nowMs = Clock::nowMicros() / 1000;
    std::int64_t aheadMs = std::int64_t(SettingsManager::instance().eventReminderInMinutes()) * 60000;
    // The ids are collected first, because erasing from the set inside the loop would invalidate
    // the iterator the loop stands on.
    std::vector<std::int64_t> reminded;
    for (std::int64_t id : pendingReminders) {
        EventPtr event = EventManager::instance().getById(id);
        if (!event || !event->startDate || remindedEvents.contains(id)) continue;
        // Events that have already started pass this test too, so a reminder missed while the
        // machine slept is still shown.
        if (event->startDate->ms < nowMs + aheadMs) {
            _showEventReminder(*event);
            reminded.push_back(id);
        }
    }
    for (std::int64_t id : reminded) {
        // Remembering the id keeps the event from being reminded again when a later fetch puts it
        // back among the pending ones.
        remindedEvents.insert(id);
        pendingReminders.erase(id);
    }
    // The timer fires once, so it has to be set again even when nothing was due, as after one step
    // of a long wait.
    rescheduleReminders();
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
    if (DesktopNotifier* notifier = currentNotifier()) {
        auto [shownTitle, shownBody] = withheld(withoutBidiControls(event.title), body);
        notifier->show(noticeId(NoticeKind::event, event.id()), shownTitle, shownBody, payload("e", event.id()));
    }
}

}  // namespace korvel
