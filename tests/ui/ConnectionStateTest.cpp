// What the screens say when the service cannot be reached: the sign-in's
// cause under the password, and the main window's title while polling fails.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "MainWindowSupport.h"
#include "Net/ServiceConfig.h"
#include "Service/SettingsManager.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/LoginViewController.h"
#include "ViewControllers/MainViewController.h"
#include "Views/MainTitleView.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"

using namespace korvel;
using korvel::test::iterateUntil;

namespace {

// Changes process-wide settings in its tests, the polling intervals and the interface language,
// and puts both back in TearDown, which runs even when an ASSERT has left the test early.
class ConnectionStateTest : public test::MainWindowTest {
protected:
    // Points the client at a port where nothing listens any more.
    std::string pointAtClosedPort() {
        // The TestServer is a temporary, destroyed at the end of this statement, so only its port
        // number outlives it and a connection there is refused instead of timing out.
        unsigned port = test::TestServer().port();
        std::string host = "127.0.0.1:" + std::to_string(port);
        std::string ini = "[service]\nhost=" + host + "\napiKey=0123456789abcdef0123456789abcdef\n";
        g_file_set_contents(ServiceConfig::filePath().c_str(), ini.c_str(), -1, nullptr);
        // Writing the file is not enough: the reload makes the client take up the new host.
        ServiceConfig::reload();
        return host;
    }
    void TearDown() override {
        UpdateManager::instance().setIntervalsForTesting({});
        setInterfaceLanguageForTesting("en");
        test::MainWindowTest::TearDown();
    }
};

}  // namespace

TEST_F(ConnectionStateTest, SignInThatCannotReachTheServiceSaysWhereAndWhy) {
    openWindow();
    ASSERT_TRUE(mainScreen().showsLogin());
    LoginViewController& login = *mainScreen().login();
    const std::string host = pointAtClosedPort();
    struct Case {
        const char* language;
        std::string text;
    } cases[] = {
        {"en", "Cannot reach " + host + ": the server refused the connection"},
        {"de", "Keine Verbindung zu " + host + ": der Server hat die Verbindung abgelehnt"},
    };
    // Both rounds use the same form. The wait compares the whole text, so an English message left
    // from the first round cannot end the German one.
    for (const auto& c : cases) {
        setInterfaceLanguageForTesting(c.language);
        login.usernameField().set_text("me@example.org");
        login.passwordField().set_text("secret");
        login.loginButton().clicked();
        ASSERT_TRUE(iterateUntil([&] { return login.errorShown() && login.errorText() == c.text; }, 5000))
            << login.errorText();
        // A sign-in that got no answer must leave no credentials in the settings.
        EXPECT_FALSE(SettingsManager::getV("username").has_value());
        EXPECT_FALSE(SettingsManager::getV("password").has_value());
        EXPECT_TRUE(mainScreen().showsLogin());
    }
    setInterfaceLanguageForTesting("en");
    screenshot("login-cannot-reach");

    // Reachable again, a refused password is still an invalid login.
    service->server.configureClient();
    login.passwordField().set_text("wrong");
    login.loginButton().clicked();
    ASSERT_TRUE(iterateUntil([&] { return login.errorText() == "Invalid login"; }, 5000)) << login.errorText();
}

TEST_F(ConnectionStateTest, TitleWaitsForTheNetworkWhileTheServiceIsOutOfReach) {
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    MainTitleView& title = *mainScreen().title();
    EXPECT_EQ(title.get_text(), "korvel");

    auto& updates = UpdateManager::instance();
    // The longest backoff of 400 ms lets several polls fit into each 5000 ms wait, while
    // abandonMs, 300000, lies far beyond both.
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 200, .abandonMs = 300000, .longestBackoffMs = 400});
    // The port is closed only after the tabs have loaded, so the title changes because of failing
    // polls and not a failed start.
    pointAtClosedPort();
    updates.startForegroundUpdates();
    ASSERT_TRUE(iterateUntil([&] { return title.get_text() == "Waiting for network"; }, 5000)) << title.get_text();
    screenshot("title-waiting-for-network");

    // Nothing restarts the updates here: the running polling has to find the service again and
    // restore the title itself.
    service->server.configureClient();
    ASSERT_TRUE(iterateUntil([&] { return title.get_text() == "korvel"; }, 5000)) << title.get_text();
}
