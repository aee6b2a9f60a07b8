#include "ClientFixture.h"

#include "Core/Clock.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/AppStateManager.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "support/MainLoop.h"

namespace korvel::test {

void ClientSandboxTest::SetUp() {
    SandboxTest::SetUp();
    // Whatever signed in as "demo" before (other fixtures do, against their
    // own servers) must not have left its store open: this test's sign-in
    // would keep it as the account's.
    LocalCache::close();
    EntityManager::instance().clearAll();
    UserManager::instance().setOwnUser(nullptr);
    for (auto* store : {&ChatManager::instance().lastFetchedTimestamp, &EventManager::instance().lastFetchedTimestamp,
                        &NotificationManager::instance().lastFetchedTimestamp})
        store->reset();
    NotificationManager::instance().lastNotificationChangeTimestamp = 0;
    EntityManager::instance().currentChatId.reset();
    LoginManager::instance().resetForTesting();
    SettingsManager::instance().resetForTesting();
    runTask(SettingsManager::instance().load());  // the defaults: notifications on
    AppStateManager::instance().setActive(false);
}

void ClientSandboxTest::TearDown() {
    UpdateManager::instance().stopForegroundUpdates();
    // A list waiting for its retry would fetch from whatever service the next
    // test points the client at; answers still on their way are dropped too.
    EntityManager::instance().clearAll();
    // The account's store goes too. Left open, the next test's sign-in as the
    // same user would keep it as its own, though that test's sandbox listens
    // elsewhere and holds other data.
    LocalCache::removeAccount(LocalCache::openUsername());
    UpdateManager::instance().setIntervalsForTesting({});
    Clock::setNowForTesting(std::nullopt);
    SandboxTest::TearDown();
}

void ClientSandboxTest::signIn() {
    Response r = runTask(LoginManager::instance().login(std::string("demo"), std::string("korvel-demo")));
    // A failed ASSERT leaves only signIn; the calling test runs on.
    ASSERT_TRUE(r.success());
    ASSERT_TRUE(LoginManager::sid());
    ASSERT_TRUE(UserManager::instance().ownUser());
}

}  // namespace korvel::test
