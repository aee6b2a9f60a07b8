// The settings tab: every row writes its key and runs its follow-up.
#include <gtest/gtest.h>
#include <gtkmm/aboutdialog.h>

#include "EntityManagers/EventManager.h"
#include "EntityManagers/NotificationManager.h"
#include "MainWindowSupport.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/HistoryFiller.h"
#include "Session/PlatformNotificationManager.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/SettingsViewController.h"
#include "Views/PageStack.h"
#include "Views/TabBarView.h"
#include "support/MainLoop.h"
#include "support/RecordingNotifier.h"

using namespace korvel;
using korvel::test::iterateUntil;

namespace {

// Each test starts signed in, with demo data, on the settings tab. screen() and row() look their
// objects up on each call, because a change of look replaces the main screen and a reference kept
// across it would point into the old one.
class SettingsScreenTest : public test::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        storeCredentials();
        service->seedDemoData();
        openWindow();
        waitForTabs();
        // The tabs must exist before one can be clicked; index 3 is the settings tab.
        mainScreen().tabBar()->click(3);
    }
    SettingsViewController& screen() { return *mainScreen().settings(); }
    SettingsItemView& row(const std::string& key) { return *screen().row(key); }
    // Drags a slider to a position and lets go.
    void slide(const std::string& key, double position) {
        // Two steps, as with a mouse: the thumb may stop between two steps, and the release is
        // what ends the drag.
        row(key).slider()->set_value(position);
        row(key).releaseSlider();
    }
};

}  // namespace

TEST_F(SettingsScreenTest, RowsInOrder) {
    std::vector<std::pair<std::string, SettingItemType>> seen;
    for (const auto& r : screen().rows()) seen.emplace_back(r->title(), r->kind());
    using K = SettingItemType;
    std::vector<std::pair<std::string, SettingItemType>> expected = {
        {"Logout", K::action},
        {"Check for updates", K::action},
        {"Chat notifications", K::toggle},
        {"Alert me for these words", K::text},
        {"Event notifications", K::toggle},
        {"Message notifications", K::toggle},
        {"Event reminder", K::slider},
        {"Notification content", K::select},
        {"Read new messages aloud", K::select},
        {"Notifications", K::slider},
        {"Sort unread messages first", K::toggle},
        {"Group messages", K::toggle},
        {"Send on enter", K::toggle},
        {"Check spelling", K::toggle},
        {"Run in background", K::toggle},
        {"Start at login", K::toggle},
        {"Search history on this computer", K::slider},
        {"Theme", K::select},
        {"UI scaling", K::slider},
        {"Keyboard shortcuts", K::action},
        {"About korvel", K::action},
        {"Quit", K::action},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(SettingsScreenTest, SlidersStepAndSaveOnRelease) {
    auto& settings = SettingsManager::instance();
    // Written past the row, which shows the new value only once rebuild has made the rows from the
    // settings again; 15 minutes sits at position 2.
    settings.setValue("eventReminder", "15");
    screen().rebuild();
    EXPECT_EQ(row("eventReminder").slider()->get_value(), 2);
    EXPECT_EQ(row("eventReminder").subtitle(), "15 minutes before");
    EXPECT_EQ(row("searchHistoryMegabytes").subtitle(), "500 MB") << "kept for the search until chosen";

    // Positions between steps snap to the nearest one, halves upwards.
    struct Case {
        const char* key;
        double position;
        const char* value;
        const char* subtitle;
    };
    // The expected value belongs to the rounded position: 3.6 becomes 4 and stores 30, 4.5 becomes
    // 5 and stores 45, 2.5 becomes 3 and stores 8-19. Position 0 of the time limit stores an empty
    // string. The last case for each key is the one read back after the loop.
    const Case cases[] = {
        {"eventReminder", 3.6, "30", "30 minutes before"},
        {"eventReminder", 4.5, "45", "45 minutes before"},
        {"eventReminder", 8.0, "120", "120 minutes before"},
        {"notificationTimeLimit", 0.2, "", "All day"},
        {"notificationTimeLimit", 2.5, "8-19", "On workingdays 8-19"},
        {"searchHistoryMegabytes", 1.2, "250", "250 MB"},
        {"searchHistoryMegabytes", 4.4, "2000", "2 GB"},
    };
    for (const Case& c : cases) {
        slide(c.key, c.position);
        EXPECT_EQ(SettingsManager::getV(c.key), c.value) << c.key << " " << c.position;
        EXPECT_EQ(row(c.key).subtitle(), c.subtitle);
        // std::round takes halves away from zero, which for these positive positions means
        // upwards.
        EXPECT_DOUBLE_EQ(row(c.key).slider()->get_value(), std::round(c.position)) << "the thumb snaps";
    }
    // Released: saved, so a fresh load reads it back.
    test::drainPending();
    // With the values in memory dropped, load can only bring back what the save wrote; the drain
    // before it gives a queued save its turn.
    settings.resetForTesting();
    test::runTask(settings.load());
    EXPECT_EQ(SettingsManager::getV("eventReminder"), "120");
    EXPECT_EQ(SettingsManager::getV("notificationTimeLimit"), "8-19");
    // The row says 2 GB, but the budget is counted from the stored 2000 in units of 1024 * 1024,
    // giving 2097152000 bytes and not 2048 MB.
    EXPECT_EQ(HistoryFiller::optionsFromSettings().budgetBytes, 2000LL * 1024 * 1024);
}

// The wheel over a slider or the drop-down scrolls the page and changes nothing.
TEST_F(SettingsScreenTest, WheelScrollsThePageAndChangesNoValue) {
    auto& settings = SettingsManager::instance();
    settings.setValue("eventReminder", "15");
    screen().rebuild();
    const auto before = settings.values();
    int themeChanges = 0;
    ListenerRegistration listening;
    listening.listen(NotifierEvent::themeChanged, [&] { ++themeChanges; });
    MainViewController* main = &mainScreen();
    // A low window, so the page has something to scroll.
    if (auto* toplevel = dynamic_cast<Gtk::Window*>(screen().get_toplevel())) toplevel->resize(480, 400);
    auto page = screen().get_vadjustment();
    iterateUntil([&] { return page->get_upper() - page->get_page_size() > 0; });
    ASSERT_GT(page->get_upper() - page->get_page_size(), 0) << "the page must be able to scroll";

    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    auto wheel = [&](Gtk::Widget& over) {
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        event->scroll.window = GDK_WINDOW(g_object_ref(over.get_window()->gobj()));
        event->scroll.direction = GDK_SCROLL_DOWN;
        event->scroll.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, pointer);
        gdk_event_set_source_device(event, pointer);
        gtk_propagate_event(over.gobj(), event);
        gdk_event_free(event);
    };
    struct Case {
        const char* key;
        Gtk::Widget* control;
    };
    const Case cases[] = {
        {"eventReminder", row("eventReminder").slider()},
        {"theme", row("theme").select()},
        {"uiScaling", row("uiScaling").slider()},
    };
    for (const Case& c : cases) {
        page->set_value(0);
        for (int notch = 0; notch < 3; ++notch) wheel(*c.control);
        iterateUntil([&] { return page->get_value() > 0; });
        EXPECT_GT(page->get_value(), 0) << c.key << ": the page scrolls";
        EXPECT_EQ(settings.values(), before) << c.key;
    }
    EXPECT_EQ(row("eventReminder").slider()->get_value(), 2);
    EXPECT_EQ(themeChanges, 0);
    EXPECT_EQ(&mainScreen(), main);
}

// A key changes a slider like a drag does when let go: saved, with its follow-up.
TEST_F(SettingsScreenTest, KeyboardSliderChangeIsSavedWithItsFollowUp) {
    auto& settings = SettingsManager::instance();
    settings.setValue("uiScaling", "100");
    screen().rebuild();
    int themeChanges = 0;
    ListenerRegistration listening;
    listening.listen(NotifierEvent::themeChanged, [&] { ++themeChanges; });
    row("uiScaling").slider()->grab_focus();
    // Emits the signal GTK's key bindings use, one step to the right, from 100 to 110.
    // releaseSlider is not called, so saving and follow-up must come from the change itself.
    // Emission is synchronous, which is why the checks need no wait.
    g_signal_emit_by_name(row("uiScaling").slider()->gobj(), "move-slider", GTK_SCROLL_STEP_RIGHT);
    EXPECT_EQ(SettingsManager::getV("uiScaling"), "110");
    EXPECT_EQ(themeChanges, 1);
    EXPECT_DOUBLE_EQ(settings.uiScalingFactor(), 1.1);
    test::drainPending();
    settings.resetForTesting();
    test::runTask(settings.load());
    EXPECT_EQ(SettingsManager::getV("uiScaling"), "110");
}

TEST_F(SettingsScreenTest, TogglesFlipAndRunTheirFollowUps) {
    auto notifier = std::make_shared<test::RecordingNotifier>();
    // Records withdrawals so they can be counted. The manager is shared by the whole process, so
    // the recorder is taken out again at the end.
    PlatformNotificationManager::instance().setNotifier(notifier);

    auto& settings = SettingsManager::instance();
    for (const char* key : {"pnChats", "pnNotifications", "sendOnEnter"}) {
        // Flips whatever is set now, so the test does not depend on the defaults; on is stored as
        // 1 and off as 0.
        bool before = settings.getBoolValue(key);
        row(key).toggle()->set_active(!before);
        EXPECT_EQ(SettingsManager::getV(key), before ? "0" : "1") << key;
        EXPECT_EQ(row(key).toggle()->get_active(), !before);
    }

    // Event notifications off: everything withdrawn; on again: reminders queued.
    ASSERT_FALSE(PlatformNotificationManager::instance().pendingReminders.empty());
    row("pnEvents").toggle()->set_active(false);
    EXPECT_EQ(notifier->withdrawAllCount, 1);
    EXPECT_TRUE(PlatformNotificationManager::instance().pendingReminders.empty());
    row("pnEvents").toggle()->set_active(true);
    // One reminder for each loaded event, queued within the toggle itself, since the main loop has
    // not run in between.
    EXPECT_EQ(PlatformNotificationManager::instance().pendingReminders.size(), EventManager::instance().getItemCount());

    // Reordering notifications empties the list and loads 60 again; grouping also recounts.
    int countsBefore = service->count("GET /v3/users/5/notifications/count");
    // Opening the window may already have made such requests, so the checks below count from here
    // and not from zero.
    int fetchesBefore = service->count("GET /v3/users/5/notifications");
    row("unreadNotificationsFirst").toggle()->set_active(false);
    EXPECT_EQ(SettingsManager::getV("unreadNotificationsFirst"), "0");
    // Looked at before the main loop runs again, so this sees the emptied list and not the
    // reloaded one.
    EXPECT_EQ(NotificationManager::instance().getItemCount(), 0u);
    ASSERT_TRUE(iterateUntil([&] { return service->count("GET /v3/users/5/notifications") == fetchesBefore + 1; }));
    EXPECT_EQ(service->lastParams("GET /v3/users/5/notifications")["limit"], "60");
    EXPECT_EQ(service->count("GET /v3/users/5/notifications/count"), countsBefore);
    row("groupNotifications").toggle()->set_active(false);
    ASSERT_TRUE(iterateUntil([&] { return service->count("GET /v3/users/5/notifications") == fetchesBefore + 2; }));
    // One recount more than at the start: the reordering above left this number alone and only the
    // grouping added to it.
    EXPECT_EQ(service->count("GET /v3/users/5/notifications/count"), countsBefore + 1);
    // Waits until the reloaded list has arrived, so the test does not end in the middle of a
    // fetch.
    ASSERT_TRUE(iterateUntil([&] { return NotificationManager::instance().getItemCount() > 0; }));
    PlatformNotificationManager::instance().setNotifier(nullptr);
}

TEST_F(SettingsScreenTest, ChoicesAreChosenAndSaved) {
    struct Case {
        const char* key;
        std::vector<std::string> values, labels;  // the first is the default, not stored
    } cases[] = {
        {"pnContent", {"senderAndMessage", "senderOnly", "nothing"}, {"Sender and message", "Sender only", "Nothing"}},
        {"readAloud", {"allChats", "directChats", "never"}, {"In every open chat", "Only in direct chats", "Never"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Gtk::ComboBoxText* choice = row(c.key).select();
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->get_active_text(), c.labels[0]);
        EXPECT_FALSE(SettingsManager::getV(c.key));
        for (int i : {2, 1, 0}) {
            choice->set_active(i);
            EXPECT_EQ(choice->get_active_text(), c.labels[std::size_t(i)]);
            EXPECT_EQ(SettingsManager::getV(c.key), c.values[std::size_t(i)]);
        }
        choice->set_active(1);
    }
    // Saved like the others: a fresh load reads them back.
    test::drainPending();
    auto& settings = SettingsManager::instance();
    settings.resetForTesting();
    test::runTask(settings.load());
    EXPECT_EQ(SettingsManager::getV("pnContent"), "senderOnly");
    EXPECT_EQ(SettingsManager::getV("readAloud"), "directChats");
}

TEST_F(SettingsScreenTest, AlertWordsAreTakenOnEnterOrLeavingTheField) {
    Gtk::Entry* field = row("alertWords").textField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->get_text(), "");
    field->set_text("Rampe, Tour 7");
    EXPECT_FALSE(SettingsManager::getV("alertWords")) << "nothing taken while typing";
    field->activate();
    EXPECT_EQ(SettingsManager::getV("alertWords"), "Rampe, Tour 7");
    // Another row's change rebuilds the screen: the field shows what is kept.
    row("pnContent").select()->set_active(2);
    EXPECT_EQ(field->get_text(), "Rampe, Tour 7");
    test::drainPending();
    auto& settings = SettingsManager::instance();
    settings.resetForTesting();
    test::runTask(settings.load());
    EXPECT_EQ(SettingsManager::getV("alertWords"), "Rampe, Tour 7");
}

TEST_F(SettingsScreenTest, ThemeSelectAndScalingRebuildOnTheSettingsTab) {
    // A stored theme the list does not offer: no entry chosen.
    SettingsManager::instance().setValue("theme", "korvelClassic");
    screen().rebuild();
    EXPECT_EQ(row("theme").select()->get_active_row_number(), -1);
    std::vector<std::string> labels;
    const char* keys[] = {"korvelLight", "korvelDark", "korvelAuto"};
    // Each choice changes the look (the window was built light), so each rebuilds.
    for (int i : {1, 2, 0}) {
        test::WidgetGone before(mainScreen());
        row("theme").select()->set_active(i);
        labels.push_back(row("theme").select()->get_active_text());
        EXPECT_EQ(SettingsManager::getV("theme"), keys[i]);
        ASSERT_TRUE(iterateUntil([&] { return before(); })) << keys[i];
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"korvel (dark)", "korvel (system)", "korvel (light)"}));
    EXPECT_EQ(mainScreen().selectedIndex(), 3);

    test::WidgetGone before(mainScreen());
    slide("uiScaling", 4);
    EXPECT_EQ(SettingsManager::getV("uiScaling"), "120");
    EXPECT_DOUBLE_EQ(SettingsManager::instance().uiScalingFactor(), 1.2);
    ASSERT_TRUE(iterateUntil([&] { return before(); }));
    EXPECT_EQ(mainScreen().selectedIndex(), 3);
    EXPECT_EQ(row("uiScaling").subtitle(), "120%");
}

TEST_F(SettingsScreenTest, UpdateCheckAndAboutBox) {
    row("checkForUpdates").action()->clicked();
    // The check answers with a modal on the page stack; it is closed before the next action, so
    // the two do not overlap.
    ASSERT_TRUE(iterateUntil([&] { return pageStack().modal() != nullptr; }));
    pageStack().closeModal();

    row("showAboutDialog").action()->clicked();
    Gtk::AboutDialog* about = nullptr;
    ASSERT_TRUE(iterateUntil([&] {
        // The about box is a top-level window of its own and not a modal on the page stack, so it
        // is found by type among all windows. The cast gives null for the others, and the search
        // stops at the first visible match, leaving about set to it.
        for (Gtk::Window* w : Gtk::Window::list_toplevels())
            if ((about = dynamic_cast<Gtk::AboutDialog*>(w)) && about->get_visible()) return true;
        return false;
    }));
    EXPECT_EQ(about->get_program_name(), "korvel");
    EXPECT_EQ(about->get_version(), "v0.9.7");
    // raw() gives the plain bytes, so the result of find can be compared with std::string::npos.
    EXPECT_NE(about->get_license().raw().find("ICU"), std::string::npos);
    // Answers the box as its close button would, and the drain lets that finish before the fixture
    // is torn down.
    about->response(Gtk::RESPONSE_CLOSE);
    test::drainPending();
}
