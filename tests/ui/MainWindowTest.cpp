// The main window against a scripted service: signing in, the tabs and their
// badges, tab switching from the bus, theme rebuilds and the window lifecycle.
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include "EntityManagers/EntityManager.h"
#include "EntityManagers/NotificationManager.h"
#include "MainWindowSupport.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "Session/PlatformNotificationManager.h"
#include "Session/UpdateManager.h"
#include "Themes/KorvelDark.h"
#include "ViewControllers/Application.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/LoginViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/ReloadApplicationController.h"
#include "ViewControllers/Screens.h"
#include "ViewControllers/SettingsViewController.h"
#include "Views/ListImageView.h"
#include "Views/MainTitleView.h"
#include "Views/PageStack.h"
#include "Views/TabBarView.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"

using namespace korvel;
using korvel::test::iterateFor;
using korvel::test::iterateUntil;

namespace {

// All label texts below a widget, in order.
void collectTexts(Gtk::Widget& widget, std::vector<std::string>& out) {
    // Both checks run on each widget: a label gives its own text, a container is walked child by
    // child. A button's caption is found this way too, through the label inside it; a widget that
    // is neither adds nothing.
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children()) collectTexts(*child, out);
}
// Each text is followed by "|", the last one included: labels "a" and "b" give "a|b|". An empty
// label still leaves its own "|", so the expected strings also pin down the number of labels.
std::string allText(Gtk::Widget& widget) {
    std::vector<std::string> texts;
    collectTexts(widget, texts);
    std::string joined;
    for (auto& t : texts) joined += t + "|";
    return joined;
}

// Adds nothing to the base fixture, which supplies the window, the scripted service and the
// helpers; it only gives these tests their own suite name.
class MainWindowFlowTest : public test::MainWindowTest {};

}  // namespace

// The logo keeps its 200 pixels at every UI scale.
TEST_F(MainWindowFlowTest, LoginLogoIsNotScaled) {
    // The look is set before the controller is built, so each pass checks a login screen made from
    // scratch under that scale.
    for (const char* scaling : {"80", "100", "120"}) {
        setLook("korvelLight", scaling);
        LoginViewController login;
        auto logo = login.logo().get_pixbuf();
        ASSERT_TRUE(logo) << scaling;
        EXPECT_EQ(logo->get_width(), 200) << scaling;
    }
    // The last pass leaves 120 behind, so the scale is put back to 100.
    setLook("korvelLight", "100");
}

TEST_F(MainWindowFlowTest, SignInThroughTheLoginScreen) {
    service->seedDemoData();
    // A login name from an earlier session, no password: the login screen.
    SettingsManager::instance().setValue("username", "old@example.org");
    // The setting is written before the window opens, because the choice between login screen and
    // tabs is made at that point.
    openWindow();
    ASSERT_TRUE(mainScreen().showsLogin());
    // Used only while the login screen is up; after the successful sign-in the test goes through
    // mainScreen() again.
    LoginViewController& login = *mainScreen().login();
    EXPECT_EQ(login.usernameField().get_text(), "");  // never pre-filled
    EXPECT_FALSE(login.passwordField().get_visibility());

    // Enter in the login name moves on to the password.
    login.usernameField().set_text("me@example.org");
    // The name field gets the focus first, so the check below proves that activating it moved the
    // focus.
    login.usernameField().grab_focus();
    login.usernameField().activate();
    EXPECT_TRUE(login.passwordField().is_focus());

    login.passwordField().set_text("wrong");
    login.loginButton().clicked();
    // The answer arrives through the main loop, so the test waits for both the error flag and its
    // text before comparing.
    ASSERT_TRUE(iterateUntil([&] { return login.errorShown() && !login.errorText().empty(); }));
    EXPECT_EQ(login.errorText(), "Invalid login");
    EXPECT_FALSE(SettingsManager::getV("username").has_value());
    EXPECT_FALSE(SettingsManager::getV("password").has_value());
    EXPECT_TRUE(mainScreen().showsLogin());

    // Enter in the password signs in; surrounding blanks are not part of it.
    login.passwordField().set_text(" secret ");
    login.passwordField().activate();
    ASSERT_TRUE(iterateUntil([&] { return !mainScreen().showsLogin(); }));
    // The field held " secret " with blanks, but the request must carry "secret".
    EXPECT_EQ(service->lastParams("POST /v3/login")["password"], "secret");
    EXPECT_EQ(SettingsManager::getV("username"), "me@example.org");
    EXPECT_TRUE(SettingsManager::instance().hasLoginCredentials());
    waitForTabs();
    // Polling may start a little after the tabs are there, so this is waited for instead of
    // checked at once.
    EXPECT_TRUE(iterateUntil([] { return UpdateManager::instance().running(); }));

    TabBarView& tabs = *mainScreen().tabBar();
    EXPECT_EQ(tabs.badgeText(0), "2");  // two chats with unread messages
    EXPECT_EQ(tabs.badgeText(1), "1");  // one new invitation
    EXPECT_EQ(tabs.badgeText(2), "3");
    // An empty string means that the tab carries no badge.
    EXPECT_EQ(tabs.badgeText(3), "");
    EXPECT_EQ(mainScreen().avatar()->shownInitials(), "M");
    EXPECT_EQ(mainScreen().title()->get_text(), "korvel");
}

TEST_F(MainWindowFlowTest, BadgesShowCountsFromOne) {
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    TabBarView& tabs = *mainScreen().tabBar();
    // Covers both edges: 0 must give an empty badge instead of "0", and 250 must appear in full,
    // not shortened.
    for (int count : {0, 1, 250}) {
        service->notificationCount = count;
        // The new count is fetched before the badges are refreshed, so each pass checks the number
        // it has just set.
        test::runTask(NotificationManager::instance().countUnreadNotifications());
        AppStateManager::instance().updateBadges();
        EXPECT_EQ(tabs.badgeText(2), count ? std::to_string(count) : "") << count;
    }
}

TEST_F(MainWindowFlowTest, StoredCredentialsSignInAtStart) {
    // With name and password stored before the window opens, the start goes past the login screen.
    storeCredentials();
    service->seedDemoData();
    openWindow();
    // Checked right after opening, without waiting: the login screen must not come up first and
    // then give way to the tabs.
    EXPECT_FALSE(mainScreen().showsLogin());
    waitForTabs();
    // Exactly one request of each kind, so a repeated sign-in or version check at start would fail
    // here.
    EXPECT_EQ(service->count("POST /v3/login"), 1);
    EXPECT_EQ(service->count("GET /v3/latestVersion"), 1);
    EXPECT_TRUE(UpdateManager::instance().running());
    // The automatic version check with nothing new shows nothing (time for its
    // answer, which leaves no mark when there is nothing new).
    iterateFor(100);
    EXPECT_EQ(pageStack().modal(), nullptr);

    // Logging out brings back the login screen.
    mainScreen().settings()->row("logout")->action()->clicked();
    // Signing out involves a request to the service, so the login screen comes only after some
    // turns of the main loop.
    ASSERT_TRUE(iterateUntil([&] { return mainScreen().showsLogin(); }));
    EXPECT_EQ(service->count("GET /v3/logout"), 1);
    EXPECT_FALSE(SettingsManager::instance().hasLoginCredentials());
}

TEST_F(MainWindowFlowTest, ShowTabClosesPagesAndOpensChats) {
    storeCredentials();
    service->seedDemoData();
    std::vector<std::int64_t> opened;
    // Stands in for the real conversation screen: it records each id asked for and returns a plain
    // label, so the test can tell which chat was opened and how often.
    screenFactories().chat = [&](std::int64_t id, ChatPtr) {
        opened.push_back(id);
        return std::make_unique<Gtk::Label>("chat " + std::to_string(id));
    };
    openWindow();
    waitForTabs();

    pageStack().push(std::make_unique<Gtk::Label>("a conversation"));
    // The main screen is the root and counts as 1, so one pushed page makes 2.
    ASSERT_EQ(pageStack().depth(), 2u);
    NotifierManager::instance().showTab(2);
    EXPECT_EQ(pageStack().depth(), 1u);
    // The selected tab is known in three places, the screen, the tab bar and the bus, and all
    // three must agree after a switch that came from the bus.
    EXPECT_EQ(mainScreen().selectedIndex(), 2);
    EXPECT_EQ(mainScreen().tabBar()->selected(), 2);
    EXPECT_EQ(NotifierManager::instance().selectedTab(), 2);

    // A notification for chat 17 over a page: that page closes, the chat opens.
    pageStack().push(std::make_unique<Gtk::Label>("group settings"));
    NotifierManager::instance().showTab(0, 17);
    EXPECT_EQ(mainScreen().selectedIndex(), 0);
    // Still 2: the settings page went and the chat came. Without the closing it would be 3.
    EXPECT_EQ(pageStack().depth(), 2u);
    EXPECT_EQ(opened, (std::vector<std::int64_t>{17}));
    // The cast relies on the stub above, which returns a Gtk::Label.
    EXPECT_EQ(static_cast<Gtk::Label*>(pageStack().top())->get_text(), "chat 17");

    // A tap on a chat row opens its conversation.
    pageStack().popToRoot();
    auto& list = mainScreen().chatList()->list();
    list.activateRow(0);
    // The expected id is read from the list itself, so the test does not depend on which seeded
    // chat is sorted first.
    EXPECT_EQ(opened.back(), list.shownItems()[0]->id());
    EXPECT_EQ(pageStack().depth(), 2u);
    // The stub refers to the local vector `opened`, so it must not stay installed once this test
    // has returned.
    screenFactories().chat = nullptr;
}

// `korvel --chat ID` as the first launch: the chat opens above the main
// screen once the tabs show, after a sign-in on the login screen or a stored
// one, as it does in a running window.
TEST_F(MainWindowFlowTest, AChatNamedOnTheFirstLaunchOpensOnceTheTabsShow) {
    service->seedDemoData();
    registerScreens();
    auto& launch = PlatformNotificationManager::instance();
    auto opened = [&](std::int64_t chatId) {
        return iterateUntil([&] {
            auto* chat = dynamic_cast<ChatViewController*>(pageStack().top());
            return pageStack().depth() == 2 && chat && chat->chatId() == chatId &&
                   chat->titleLabel().get_text() == "Anna Schmidt" && chat->get_mapped();
        });
    };
    launch.openChatFromCommandLine(100, false);
    openWindow();
    ASSERT_TRUE(mainScreen().showsLogin());
    LoginViewController& login = *mainScreen().login();
    login.usernameField().set_text("me@example.org");
    login.passwordField().set_text("secret");
    login.loginButton().clicked();
    EXPECT_TRUE(opened(100)) << "after signing in";
    closeWindow();

    launch.openChatFromCommandLine(100, false);
    openWindow();
    EXPECT_FALSE(mainScreen().showsLogin());
    EXPECT_TRUE(opened(100)) << "with a stored sign-in";
    // Once only: a theme change makes the main screen anew.
    pageStack().popToRoot();
    mainScreen().settings()->row("theme")->select()->set_active(1);
    ASSERT_TRUE(iterateUntil([&] { return SettingsManager::getV("theme") == "korvelDark"; }));
    waitForTabs();
    EXPECT_EQ(pageStack().depth(), 1u);

    // A running window opens it at once.
    launch.openChatFromCommandLine(100, NotifierManager::instance().hasTabSwitcher());
    EXPECT_TRUE(opened(100)) << "in the running window";
    setLook("korvelLight", "100");
}

TEST_F(MainWindowFlowTest, ThemeChangeRebuildsOnTheSameTab) {
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    mainScreen().tabBar()->click(1);
    EXPECT_EQ(NotifierManager::instance().selectedTab(), 1);
    test::WidgetGone before(mainScreen());
    pageStack().push(std::make_unique<Gtk::Label>("a conversation"));

    SettingsItemView& theme = *mainScreen().settings()->row("theme");
    theme.select()->set_active(1);  // korvel (dark)
    ASSERT_TRUE(iterateUntil([&] { return before(); }));
    EXPECT_EQ(SettingsManager::getV("theme"), "korvelDark");
    EXPECT_NE(dynamic_cast<const KorvelDark*>(&SettingsManager::instance().theme()), nullptr);
    EXPECT_EQ(mainScreen().selectedIndex(), 1);
    EXPECT_EQ(mainScreen().tabBar()->selected(), 1);
    EXPECT_EQ(pageStack().depth(), 1u);  // the open conversation went with the old tree
    // Built first, the event tab is still second among the pages once the
    // others have followed by themselves.
    auto* pages = dynamic_cast<Gtk::Stack*>(mainScreen().tabPage(1)->get_parent());
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->get_visible_child(), mainScreen().tabPage(1));
    ASSERT_TRUE(iterateUntil([&] { return pages->get_children().size() == 4; }));
    std::vector<Gtk::Widget*> inTabOrder;
    for (int i = 0; i < 4; ++i) inTabOrder.push_back(mainScreen().tabPage(i));
    EXPECT_EQ(pages->get_children(), inTabOrder);

    // The same key again keeps everything.
    MainViewController* after = &mainScreen();
    NotifierManager::instance().notifyListeners(NotifierEvent::themeChanged);
    korvel::test::drainPending();  // where a rebuild would have run
    EXPECT_EQ(&mainScreen(), after);
}

TEST_F(MainWindowFlowTest, LoadingTitleAndWindowLifecycle) {
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    MainTitleView& title = *mainScreen().title();
    auto& bus = NotifierManager::instance();
    bus.notifyListeners(NotifierEvent::loadingStarted);
    EXPECT_EQ(title.get_text(), "Loading data");
    ASSERT_TRUE(iterateUntil([&] { return title.dotCount() == 2; }, 3000));
    EXPECT_EQ(title.get_text(), "Loading data..");
    bus.notifyListeners(NotifierEvent::loadingFinished);
    EXPECT_EQ(title.get_text(), "korvel");

    // Active again after being in the background: polling restarts and the
    // screens hear about it. Whether the window was given the X focus when it
    // showed depends on where earlier tests left the pointer, so it is made
    // active here first.
    auto& state = AppStateManager::instance();
    state.setActive(true);
    int activations = 0;
    ListenerRegistration listener;
    listener.listen(NotifierEvent::appBecameActive, [&] { ++activations; });
    UpdateManager::instance().stopForegroundUpdates();
    state.setActive(false);
    EXPECT_TRUE(state.isCurrentWindowInBackground());
    state.setActive(true);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(UpdateManager::instance().running());
}

TEST_F(MainWindowFlowTest, VersionDialogTexts) {
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    // Runs the check to its end, so the dialog can be read straight afterwards. Called with true,
    // it also opens a dialog when nothing is new, as the first case shows.
    auto check = [&] { test::runTask(UpdateManager::instance().checkForAppUpdatesWithInfoDialog(true)); };

    check();
    ASSERT_NE(pageStack().modal(), nullptr);
    EXPECT_EQ(allText(*pageStack().modal()), "Your version is up-to-date|There is no new version available|OK|");
    // Closed before the next check, so the text read then cannot come from this dialog.
    pageStack().closeModal();

    // From here on the service offers 1.0.0 against the running 0.9.7; version and both addresses
    // must turn up in the dialog text.
    service->app = {{"version", "1.0.0"}, {"downloadUrl", "https://example.org/d"}, {"infoUrl", "https://x.org/i"}};
    check();
    EXPECT_EQ(allText(*pageStack().modal()),
              "New Version available!|A new version of the korvel app is available. You can download it here: "
              "https://example.org/d\n\nCurrent version: 0.9.7\nNew version: 1.0.0\n\nAdditional information are "
              "available here: https://x.org/i|OK|");
    pageStack().closeModal();

    // Only the language changes; the offered version stays, so the same data is checked in the
    // German wording, which also breaks its lines differently.
    setInterfaceLanguageForTesting("de");
    check();
    EXPECT_EQ(allText(*pageStack().modal()),
              "Neue Version verfügbar!|Es ist eine neue Version der korvel App verfügbar. Sie können diese hier "
              "herunterladen:\n\nhttps://example.org/d\n\nAktuelle Version: 0.9.7\nNeue Version: 1.0.0\n\nWeitere "
              "Informationen finden sie hier:\nhttps://x.org/i|OK|");
    // The language applies beyond this test, so it is set back to English.
    setInterfaceLanguageForTesting("en");
}
