// Pictures of every tab in both themes at 100 % and 120 %, and of the login
// screen and a dialog, under build/screenshots/ for a look by eye.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "MainWindowSupport.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/LoginViewController.h"
#include "ViewControllers/MainViewController.h"
#include "Views/AlertDialogManager.h"
#include "Views/PageStack.h"
#include "Views/TabBarView.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"

using namespace korvel;

namespace {

class ScreenshotsTest : public test::MainWindowTest,
                        public testing::WithParamInterface<std::tuple<const char*, const char*>> {};

// A missing file fails before st is read; exactly 1000 bytes still counts as too small.
bool nonEmptyFile(const std::string& path) {
    GStatBuf st;
    return g_stat(path.c_str(), &st) == 0 && st.st_size > 1000;
}

}  // namespace

TEST_P(ScreenshotsTest, EveryTab) {
    auto [theme, scaling] = GetParam();
    // The parameters are C strings, so one side becomes a std::string to compare text and not
    // addresses. korvelDark at 120 gives dark-120, and the first picture is tab-chats-dark-120.
    const std::string look = std::string(theme == std::string("korvelDark") ? "dark" : "light") + "-" + scaling;
    // Look, sign-in and demo data are in place before openWindow, so the window is built with
    // them.
    setLook(theme, scaling);
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    const char* names[] = {"chats", "events", "notifications", "settings"};
    for (int tab = 0; tab < 4; ++tab) {
        mainScreen().tabBar()->click(tab);
        EXPECT_TRUE(nonEmptyFile(screenshot("tab-" + std::string(names[tab]) + "-" + look)));
    }
}

// Two themes by two scalings make four runs of four tabs, sixteen pictures in all.
INSTANTIATE_TEST_SUITE_P(Looks, ScreenshotsTest,
                         testing::Combine(testing::Values("korvelLight", "korvelDark"), testing::Values("100", "120")));

class LoginScreenshotTest : public test::MainWindowTest {};

TEST_F(LoginScreenshotTest, LoginAndDialog) {
    for (const char* theme : {"korvelLight", "korvelDark"}) {
        setLook(theme, "100");
        openWindow();
        const std::string look = theme == std::string("korvelDark") ? "dark" : "light";
        EXPECT_TRUE(nonEmptyFile(screenshot("login-" + look)));
        LoginViewController& login = *mainScreen().login();
        login.usernameField().set_text("me@example.org");
        login.passwordField().set_text("wrong");
        login.login();
        ASSERT_TRUE(test::iterateUntil([&] { return !login.errorText().empty(); }));
        EXPECT_TRUE(nonEmptyFile(screenshot("login-error-" + look)));
        closeWindow();
    }
    setInterfaceLanguageForTesting("de");
    setLook("korvelLight", "100");
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    EXPECT_TRUE(nonEmptyFile(screenshot("tab-chats-light-100-de")));
    mainScreen().tabBar()->click(3);
    EXPECT_TRUE(nonEmptyFile(screenshot("tab-settings-light-100-de")));
    mainScreen().tabBar()->click(0);
    AlertDialogManager::showAlertDialog(pageStack(), uiText(Txt::leaveGroupTitle), uiText(Txt::leaveGroupText),
                                        uiText(Txt::cancel), [] {});
    EXPECT_TRUE(nonEmptyFile(screenshot("dialog-light-100-de")));
    setInterfaceLanguageForTesting("en");
}
