#include "ViewControllers/SettingsViewController.h"

#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "EntityManagers/EventManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Service/FileManager.h"
#include "Service/NotifierManager.h"
#include "Session/HistoryFiller.h"
#include "Session/LoginManager.h"
#include "Session/PlatformNotificationManager.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/ShortcutsWindow.h"
#include "Views/AlertDialogManager.h"
#include "Views/OutboxTexts.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

const std::vector<std::string> reminderValues = {"5", "10", "15", "20", "30", "45", "60", "90", "120"};
const std::vector<std::string> timeLimitValues = {"", "6-20", "7-19", "8-19", "8-18", "8-17", "9-17"};
const std::vector<std::string> themeValues = {"korvelLight", "korvelDark", "korvelAuto"};
const std::vector<std::string> contentValues = {"senderAndMessage", "senderOnly", "nothing"};
const std::vector<std::string> readAloudValues = {"allChats", "directChats", "never"};
const std::vector<std::string> scalingValues = {"80", "90", "100", "110", "120"};
// Megabytes of messages kept for the search; 500 until chosen.
const std::vector<std::string> historyValues = {"100", "250", "500", "1000", "2000", "5000"};
constexpr const char* kHistoryKey = HistoryFiller::kBudgetSetting;

// Keys without a branch get the scaling steps, so a new slider needs its own line here. The lists
// live as long as the program, so returning references is fine.
const std::vector<std::string>& sliderValues(const std::string& key) {
    if (key == "eventReminder") return reminderValues;
    if (key == "notificationTimeLimit") return timeLimitValues;
    if (key == kHistoryKey) return historyValues;
    return scalingValues;
}

std::string historyTitle() {
    return uiTexts().localeName() == "de" ? "Verlauf für die Suche auf diesem Computer"
                                          : "Search history on this computer";
}

// Only whole thousands turn into gigabytes: "2000" gives "2 GB", "500" stays "500 MB", and "1500"
// would read "1500 MB".
std::string sizeText(const std::string& megabytes) {
    const long value = std::strtol(megabytes.c_str(), nullptr, 10);
    if (value >= 1000 && value % 1000 == 0) return std::to_string(value / 1000) + " GB";
    return megabytes + " MB";
}

Txt titleOf(const std::string& key) {
    static const std::map<std::string, Txt> titles = {
        {"logout", Txt::logout},
        {"checkForUpdates", Txt::checkForUpdates},
        {"pnChats", Txt::chatNotifications},
        {"pnEvents", Txt::eventNotifications},
        {"pnNotifications", Txt::messageNotifications},
        {"eventReminder", Txt::eventReminder},
        {"pnContent", Txt::notificationContent},
        {"alertWords", Txt::alertWords},
        {"readAloud", Txt::readAloud},
        {"notificationTimeLimit", Txt::notifications},
        {"unreadNotificationsFirst", Txt::sortUnreadFirst},
        {"groupNotifications", Txt::groupMessages},
        {"sendOnEnter", Txt::sendOnEnter},
        {"spellChecking", Txt::spellChecking},
        {"runInBackground", Txt::runInBackground},
        {"startAtLogin", Txt::startAtLogin},
        {"quit", Txt::quit},
        {"theme", Txt::theme},
        {"uiScaling", Txt::uiScaling},
        {"keyboardShortcuts", Txt::keyboardShortcuts},
        {"showAboutDialog", Txt::aboutKorvel},
    };
    return titles.at(key);
}

// Only slider rows ask for this text. For the time limit, "9-17" is put after the words for
// working days, and an empty value reads as all day.
std::string subtitleOf(const std::string& key, const std::string& value) {
    if (key == "eventReminder") return value + uiText(Txt::minutesBefore);
    if (key == "notificationTimeLimit")
        return value.empty() ? uiText(Txt::allDay) : uiText(Txt::onWorkingDays) + " " + value;
    if (key == "uiScaling") return value + "%";
    if (key == kHistoryKey) return sizeText(value);
    return "";
}

// Spell checking is on until switched off; the other switches are on at "1".
bool switchedOn(const std::string& key) {
    auto& settings = SettingsManager::instance();
    return key == "spellChecking" ? settings.spellCheckingEnabled() : settings.getBoolValue(key);
}

// Empties the manager before fetching, so entries loaded under the old setting do not remain
// beside the new ones. The recount is spawned and not awaited, so the fetch does not wait for it.
Task<void> refetchNotifications(bool recount) {
    auto& notifications = NotificationManager::instance();
    notifications.clearAll();
    if (recount) spawn(notifications.countUnreadNotifications());
    NotificationManager::FetchOptions options;
    options.limit = "60";
    co_await notifications.fetchNotifications(std::move(options));
}

}  // namespace

SettingsViewController::SettingsViewController() {
    using K = SettingItemType;
    layout_ = {{"logout", K::action},
               {"checkForUpdates", K::action},
               {"pnChats", K::toggle},
               {"alertWords", K::text},
               {"pnEvents", K::toggle},
               {"pnNotifications", K::toggle},
               {"eventReminder", K::slider},
               {"pnContent", K::select},
               {"readAloud", K::select},
               {"notificationTimeLimit", K::slider},
               {"unreadNotificationsFirst", K::toggle},
               {"groupNotifications", K::toggle},
               {"sendOnEnter", K::toggle},
               {"spellChecking", K::toggle},
               {"runInBackground", K::toggle},
               {"startAtLogin", K::toggle},
               {kHistoryKey, K::slider},
               {"theme", K::select},
               {"uiScaling", K::slider},
               {"keyboardShortcuts", K::action},
               {"showAboutDialog", K::action},
               {"quit", K::action}};
    addClass(*this, "page");
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller is no stop of its own: Tab goes to what it holds.
    set_can_focus(false);
    addClass(column_, "page");
    for (const Row& row : layout_) {
        rows_.push_back(std::make_unique<SettingsItemView>(params(row)));
        column_.pack_start(*rows_.back(), Gtk::PACK_SHRINK);
    }
    add(column_);
    show_all();
}

// Returns nullptr for a key without a row. The view belongs to rows_.
SettingsItemView* SettingsViewController::row(const std::string& key) const {
    for (std::size_t i = 0; i < layout_.size(); ++i)
        if (layout_[i].key == key) return rows_[i].get();
    return nullptr;
}

// Updates the views in place and does not replace them, so pointers handed out by row stay valid.
void SettingsViewController::rebuild() {
    for (std::size_t i = 0; i < layout_.size(); ++i) rows_[i]->update(params(layout_[i]));
}

double SettingsViewController::sliderIndex(double position, std::size_t count) {
    // With five steps, 2.5 gives 3, 7 gives 4 and -1 gives 0.
    double index = std::round(position);  // halves away from zero
    // The count becomes a double before 1 is taken off, so zero steps give -1 and not a huge
    // unsigned number. The inner max then keeps the upper bound from falling below the lower one,
    // which clamp requires.
    return std::clamp(index, 0.0, std::max(0.0, double(count) - 1));
}

SettingsItemView::Params SettingsViewController::params(const Row& row) {
    SettingsItemView::Params p;
    p.kind = row.kind;
    const std::string key = row.key;
    p.title = key == kHistoryKey ? historyTitle() : uiText(titleOf(key));
    switch (row.kind) {
        case SettingItemType::toggle:
            p.switchValue = switchedOn(key);
            p.onTap = [this, key] { toggle(key); };
            break;
        case SettingItemType::slider: {
            const auto& values = sliderValues(key);
            std::string value = SettingsManager::getV(key).value_or(
                key == kHistoryKey ? std::to_string(HistoryFiller::kDefaultBudgetMegabytes) : "");
            auto it = std::find(values.begin(), values.end(), value);
            p.values = values;
            p.sliderPosition = it == values.end() ? 0 : double(it - values.begin());
            p.subtitle = subtitleOf(key, value);
            p.onSliderChanged = [this, key](double position) { slide(key, sliderValues(key), position); };
            p.onSliderReleased = [this, key] {
                afterChange(key);
                spawn(SettingsManager::instance().save());
            };
            break;
        }
        case SettingItemType::select:
            if (key == "pnContent") {
                p.values = contentValues;
                p.currentValue = SettingsManager::getV(key).value_or(contentValues.front());
                p.labels =
                    std::map<std::string, std::string>{{"senderAndMessage", uiText(Txt::contentSenderAndMessage)},
                                                       {"senderOnly", uiText(Txt::contentSenderOnly)},
                                                       {"nothing", uiText(Txt::contentNothing)}};
                p.onSelect = [this, key](std::string value) { select(key, value); };
                break;
            }
            if (key == "readAloud") {
                p.values = readAloudValues;
                p.currentValue = SettingsManager::getV(key).value_or(readAloudValues.front());
                p.labels = std::map<std::string, std::string>{{"allChats", uiText(Txt::readAloudAll)},
                                                              {"directChats", uiText(Txt::readAloudDirect)},
                                                              {"never", uiText(Txt::readAloudNever)}};
                p.onSelect = [this, key](std::string value) { select(key, value); };
                break;
            }
            p.values = themeValues;
            p.currentValue = SettingsManager::getV(key);
            p.labels = std::map<std::string, std::string>{{"korvelLight", uiText(Txt::themeLight)},
                                                          {"korvelDark", uiText(Txt::themeDark)},
                                                          {"korvelAuto", uiText(Txt::themeSystem)}};
            p.onSelect = [this, key](std::string value) { select(key, value); };
            break;
        case SettingItemType::text:
            p.currentValue = SettingsManager::getV(key).value_or("");
            p.subtitle = uiText(Txt::alertWordsHint);
            p.onSelect = [this, key](std::string value) { select(key, value); };
            break;
        case SettingItemType::action: p.onTap = [this, key] { afterChange(key); }; break;
    }
    return p;
}

void SettingsViewController::toggle(std::string key) {
    auto& settings = SettingsManager::instance();
    // Starts from switchedOn and not from the raw value, so the row flips what it shows, also for
    // spell checking with its own rule.
    settings.setValue(key, switchedOn(key) ? "0" : "1");
    spawn(settings.save());
    rebuild();
    afterChange(key);
}

void SettingsViewController::slide(std::string key, const std::vector<std::string>& values, double position) {
    // The index is kept within the list, so a position past either end picks the end step. This
    // relies on the list not being empty.
    const std::string& value = values[std::size_t(sliderIndex(position, values.size()))];
    // Moves within one step write nothing: with "100" stored, 1.8 and 2.3 both round to index 2
    // and leave the value alone.
    if (SettingsManager::getV(key) != value) SettingsManager::instance().setValue(key, value);
    // Snaps the thumb to the step.
    rebuild();
}

void SettingsViewController::select(std::string key, std::string value) {
    auto& settings = SettingsManager::instance();
    settings.setValue(key, value);
    // The save is spawned and runs on its own; the rows and the effect below work from the value
    // in memory.
    spawn(settings.save());
    rebuild();
    afterChange(key);
}

// Must run after the value is stored, since it gets only the key and reads the setting itself.
// Keys without a branch, such as sendOnEnter, need nothing beyond the stored value.
void SettingsViewController::afterChange(std::string key) {
    auto& settings = SettingsManager::instance();
    auto& bus = NotifierManager::instance();
    if (key == "logout") {
        const std::size_t unsent = OutboxManager::instance().count();
        PageStack* stack = PageStack::of(*this);
        // Without unsent messages there is nothing to ask about, and without a page stack there is
        // no place for the question: both sign out at once.
        if (unsent == 0 || !stack) {
            spawn(LoginManager::instance().logout());
            return;
        }
        // The queue goes with the account's store: ask before it is lost.
        AlertDialogManager::showAlertDialog(
            *stack, uiText(Txt::signOutTitle), unsentMessagesText(unsent), uiText(Txt::cancel),
            [stack] {
                // Works with the stack alone and not with this page.
                stack->closeModal();
                spawn(LoginManager::instance().logout());
            },
            uiText(Txt::signOutAnyway));
    } else if (key == "checkForUpdates") {
        spawn(UpdateManager::instance().checkForAppUpdatesWithInfoDialog(true));
    } else if (key == "pnEvents") {
        // Clears in both directions and queues again only if events are switched on, so switching
        // on starts from an empty set.
        PlatformNotificationManager::instance().removeAllNotifications();
        if (settings.eventPlatformNotificationsEnabled()) EventManager::instance().enqueueAllNotifications();
    } else if (key == "eventReminder") {
        PlatformNotificationManager::instance().rescheduleReminders();
    } else if (key == "unreadNotificationsFirst") {
        spawn(refetchNotifications(false));
    } else if (key == "groupNotifications") {
        spawn(refetchNotifications(true));
    } else if (key == "theme") {
        // The theme is updated before the listeners hear of it, so that they read the new one. The
        // root screen puts its rebuild off to an idle callback, so this page is not replaced while
        // its handler runs.
        settings.updateTheme();
        bus.notifyListeners(NotifierEvent::themeChanged);
    } else if (key == "uiScaling") {
        settings.updateUIScalingFactor();
        bus.notifyListeners(NotifierEvent::themeChanged);
    } else if (key == kHistoryKey) {
        HistoryFiller::instance().applySettings();
    } else if (key == "keyboardShortcuts") {
        // The cast gives nullptr if the page is not inside a window; the shortcuts window then
        // opens without a new parent.
        showShortcutsWindow(dynamic_cast<Gtk::Window*>(get_toplevel()));
    } else if (key == "showAboutDialog") {
        showAboutDialog(*this);
    } else if (key == "startAtLogin") {
        // The switch has already been flipped in memory. If the system refuses, a stored "1" goes
        // back to "0", is saved and shown; afterChange is not called again, so there is no second
        // attempt.
        if (!FileManager::setStartAtLogin(settings.getBoolValue(key))) {
            // Shown as it is on the disk.
            settings.setValue(key, settings.getBoolValue(key) ? "0" : "1");
            spawn(settings.save());
            rebuild();
        }
    } else if (key == "quit") {
        // The application's own quit, as Ctrl+Q: ends the process even while
        // it runs in the background.
        if (GApplication* application = g_application_get_default())
            g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
    }
}

}  // namespace korvel
