// A returning user's window shows the chats the last run kept in the local
// store in its first frame, while every answer of the service is still held.
#include <gtest/gtest.h>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/UserManager.h"
#include "MainWindowSupport.h"
#include "Net/ServiceConfig.h"
#include "Service/SecretStore.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/MainViewController.h"
#include "Views/ListItemView.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

class CachedStartTest : public MainWindowTest {
protected:
    // A new process: empty stores, nobody signed in, the same account's file.
    void restartProcess() {
        UpdateManager::instance().stopForegroundUpdates();
        EntityManager::instance().clearAll();
        UserManager::instance().setOwnUser(nullptr);
        LoginManager::instance().resetForTesting();
        ChatManager::instance().lastFetchedTimestamp.reset();
    }
};

std::vector<std::string> shownChatNames(MainViewController& main) {
    std::vector<std::string> names;
    ListViewController& list = main.chatList()->list();
    for (std::size_t i = 0; i < list.shownItems().size(); ++i)
        if (ListItemView* row = list.itemViewAt(i)) names.push_back(row->mainText());
    return names;
}

TEST_F(CachedStartTest, TheFirstFrameShowsTheCachedChats) {
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    const std::vector<std::string> lastRun = shownChatNames(mainScreen());
    ASSERT_GE(lastRun.size(), 5u);
    closeWindow();

    restartProcess();
    service->holdMs = 4000;

    openWindow();
    ASSERT_FALSE(mainScreen().showsLogin());
    bool drawn = false;
    auto watch = mainScreen().chatList()->list().signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
            drawn = true;
            return false;
        },
        true);
    ASSERT_TRUE(iterateUntil([&] { return drawn; }));
    watch.disconnect();
    EXPECT_EQ(shownChatNames(mainScreen()), lastRun);
    // The sign-in is still held: nothing shown can have come from an answer.
    EXPECT_FALSE(LoginManager::sid());
    EXPECT_FALSE(ChatManager::instance().lastFetchedTimestamp);
    screenshot("cached-start-chats");

    // The full fetch's answer holds the same chats: the rows stay as they are.
    service->holdMs = 0;
    ASSERT_TRUE(iterateUntil([] { return ChatManager::instance().lastFetchedTimestamp.has_value(); }));
    ASSERT_TRUE(waitForPaint(GTK_WIDGET(window->gobj())));  // the list's rebuild from its idle, laid out
    EXPECT_EQ(shownChatNames(mainScreen()), lastRun);
}

// The main screen is built before the secret store has answered; when the
// password is gone from it, the sign-in screen follows with nothing of the
// account left in memory.
TEST_F(CachedStartTest, APasswordGoneFromTheSecretStoreLeadsToTheSignInWithNothingKept) {
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    closeWindow();
    auto& settings = SettingsManager::instance();
    settings.setValue("password", std::nullopt);
    ASSERT_TRUE(runTask(settings.save()));
    // A save the first run started may still be writing: wait until the entry is gone.
    restartProcess();
    const SecretStore::Account account{ServiceConfig::current().host, SettingsManager::getV("username").value_or("")};
    ASSERT_TRUE(iterateUntil([&] { return !runTask(SecretStore::lookupPassword(account)).password; }));

    settings.resetForTesting();
    Task<bool> load = settings.load();
    ASSERT_TRUE(settings.awaitingStoredPassword());
    openWindow();
    EXPECT_FALSE(mainScreen().showsLogin());
    EXPECT_FALSE(ChatManager::instance().entities().empty());

    ASSERT_TRUE(runTask(std::move(load)));
    ASSERT_TRUE(iterateUntil([&] { return mainScreen().showsLogin(); }));
    EXPECT_TRUE(ChatManager::instance().entities().empty());
    EXPECT_EQ(LocalCache::openUsername(), "");
    EXPECT_FALSE(LoginManager::sid());
}

}  // namespace
}  // namespace korvel::test
