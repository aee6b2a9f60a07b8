#include "GroupScreensSupport.h"

#include <gdkmm/pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "Platform/Platform.h"
#include "Service/FileManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/Screens.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel::test {

void GroupScreensTest::SetUp() {
    MainWindowTest::SetUp();
    sandbox::SandboxOptions options;
    options.stateDir = tempRoot() + "/sandbox-state";
    options.holdSeconds = 2;
    sandbox_ = std::make_unique<sandbox::Sandbox>(std::move(options));
    std::string error;
    ASSERT_TRUE(sandbox_->start(error)) << error;
    // Points the client at the sandbox instead of the scripted service.
    ASSERT_TRUE(sandbox_->writeClientConfig(std::string(g_get_user_config_dir()) + "/korvel", error)) << error;
    ASSERT_TRUE(ServiceConfig::reload().valid);
    ASSERT_TRUE(runTask(FileManager::instance().init()));
    // Copied before registerScreens and the chat override, so TearDown can put back the earlier
    // factories.
    savedFactories_ = screenFactories();
    registerScreens();
    screenFactories().chat = [](std::int64_t id, ChatPtr chat) { return std::make_unique<ChatPage>(id, chat); };
    platform::setFileChooser(chooser);
}

void GroupScreensTest::TearDown() {
    MainWindowTest::TearDown();
    // Later tests start the program itself, which must find the first start's
    // settings: no stored sign-in, the light theme.
    auto& settings = SettingsManager::instance();
    settings.setValue("username", std::nullopt);
    settings.setValue("password", std::nullopt);
    runTask(settings.save());
    setLook("korvelLight", "100");
    // Removed after the save and the change of look, so that a file written by them does not stay
    // behind.
    g_remove((std::string(g_get_user_config_dir()) + "/korvel/preferences.json").c_str());
    screenFactories() = savedFactories_;
    platform::setFileChooser(nullptr);
    sandbox_.reset();
}

void GroupScreensTest::openSignedIn() {
    auto& settings = SettingsManager::instance();
    settings.setValue("username", "demo");
    settings.setValue("password", "korvel-demo");
    openWindow();
    waitForTabs();
}

void GroupScreensTest::waitFor(const std::function<bool()>& done) {
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(iterateUntil(done));
}

std::string GroupScreensTest::writePicture(const std::string& name, int width, int height) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    // The colour is packed as RRGGBBAA: red 0x2E, green 0x7D, blue 0x32. The last byte has no
    // effect, as the pixbuf has no alpha channel.
    pixbuf->fill(0x2E7D32FF);
    std::string path = tempRoot() + "/" + name;
    pixbuf->save(path, "png");
    return path;
}

}  // namespace korvel::test
