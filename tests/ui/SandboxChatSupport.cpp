#include "SandboxChatSupport.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "Embedding/EngineView.h"
#include "EntityManagers/MessageManager.h"
#include "Net/ServiceConfig.h"
#include "Platform/Platform.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "ViewControllers/Screens.h"
#include "plugins/FileDropPlugin.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel::test {

void SandboxChatTest::startSandbox(const std::string& stateDir, int holdSeconds) {
    sandbox::SandboxOptions options;
    options.stateDir = tempRoot() + "/" + stateDir;
    options.holdSeconds = holdSeconds;
    sandbox_ = std::make_unique<sandbox::Sandbox>(options);
    std::string error;
    ASSERT_TRUE(sandbox_->start(error)) << error;
    ASSERT_TRUE(sandbox_->writeClientConfig(std::string(g_get_user_config_dir()) + "/korvel", error)) << error;
    // Reads the file just written, so it can't move up. A failed ASSERT leaves only this function,
    // not the calling test.
    ASSERT_TRUE(ServiceConfig::reload().valid);
    MessageManager::instance().clearAll();
    registerScreens();
    auto& settings = SettingsManager::instance();
    settings.setValue("username", "demo");
    settings.setValue("password", "korvel-demo");
}

void SandboxChatTest::acceptFileDrops() {
    auto* view = window ? dynamic_cast<EngineView*>(window->get_child()) : nullptr;
    ASSERT_NE(view, nullptr);
    FileDropPlugin::registerWithRegistrar(view->getRegistrarForPlugin(FileDropPlugin::kName));
}

void SandboxChatTest::TearDown() {
    MainWindowTest::TearDown();
    platform::setFileDropTarget(nullptr);
    runTask(LoginManager::instance().clearUserData());
    setLook("korvelLight", "100");
    runTask(SettingsManager::instance().save());
    g_remove((std::string(g_get_user_config_dir()) + "/korvel/service.ini").c_str());
    sandbox_.reset();
}

}  // namespace korvel::test
