// A returning user's window shows the chats the last run kept in the local
// store in its first frame, while every answer of the service is still held.
#include <gtest/gtest.h>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/UserManager.h"
#include "MainWindowSupport.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/MainViewController.h"
#include "Views/ListItemView.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

class CachedStartTest : public MainWindowTest {};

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

    // A new process: empty stores, nobody signed in, the same account's file.
    UpdateManager::instance().stopForegroundUpdates();
    EntityManager::instance().clearAll();
    UserManager::instance().setOwnUser(nullptr);
    LoginManager::instance().resetForTesting();
    ChatManager::instance().lastFetchedTimestamp.reset();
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
    iterateFor(50);
    EXPECT_EQ(shownChatNames(mainScreen()), lastRun);
}

}  // namespace
}  // namespace korvel::test
