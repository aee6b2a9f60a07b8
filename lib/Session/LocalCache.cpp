#include "Session/LocalCache.h"

#include <glib.h>

#include <utility>

#include "Core/Log.h"
#include "EntityManagers/ChatAlerts.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Net/ServiceConfig.h"
#include "Net/SessionState.h"
#include "Service/FileManager.h"
#include "Service/NotifierManager.h"
#include "Service/PastedFiles.h"
#include "Session/HistoryFiller.h"
#include "Store/AccountStore.h"
#include "Store/StoreFiles.h"

namespace korvel {

namespace {
std::string& openUser() {
    static std::string name;
    return name;
}

// The open store's damage check, once the main loop has nothing more urgent
// (the first frame, the sign-in) to do.
guint& pendingCheck() {
    static guint source = 0;
    return source;
}

std::optional<LocalCache::Rebuilt>& pendingRebuilt() {
    static std::optional<LocalCache::Rebuilt> rebuilt;
    return rebuilt;
}

// The account's file was replaced and the queue and drafts moved over: the
// user hears of it once.
void noteRebuilt() {
    pendingRebuilt() = LocalCache::Rebuilt{OutboxManager::instance().count(), MessageManager::instance().draftCount()};
    NotifierManager::instance().notifyListeners(NotifierEvent::localStoreRebuilt);
}

void cancelCheck() {
    if (pendingCheck()) g_source_remove(pendingCheck());
    pendingCheck() = 0;
}

gboolean runCheck(gpointer) {
    pendingCheck() = 0;
    // The pages are read on a worker: tens of ms on a large file.
    if (LocalStore* store = accountStore())
        store->checkIntegrityInBackground([store](bool intact) {
            if (intact || accountStore() != store) return;
            debugLog("local store: damaged file replaced after the start; the queue and drafts in memory go on in it");
            OutboxManager::instance().storeReplaced(store->path());
            MessageManager::instance().writeDraftsAgain();
            noteRebuilt();
        });
    return G_SOURCE_REMOVE;
}
}  // namespace

void LocalCache::openAccount(const std::string& username) {
    // The same account again (a new session) keeps its store and its drafts,
    // also those only in memory when no file could be made. The service
    // takes a user name in any case: one account, one file name.
    const std::string& host = ServiceConfig::current().host;
    if (username.empty() ||
        (!openUser().empty() && store::accountFileName(host, openUser()) == store::accountFileName(host, username)))
        return;
    cancelCheck();
    HistoryFiller::instance().stop();
    MessageManager::instance().retryDraftWrites();
    SessionState::beginEpoch();
    setAccountStore(nullptr);
    OutboxManager::instance().close();
    MessageManager::instance().clearDrafts();
    ChatAlerts::instance().clear();
    pendingRebuilt().reset();
    openUser() = username;
    auto store = std::make_unique<LocalStore>(ServiceConfig::current().host, username, StoreLimits{},
                                              LocalStore::defaultDirectory(), LocalStore::Check::later);
    if (!store->isOpen()) {
        debugLog("local store not opened: the client works without it");
        return;
    }
    // One person per profile: an account closed without signing out (its
    // password lost or refused) leaves nothing for the next one to find.
    if (store::removeOtherAccounts(LocalStore::defaultDirectory(), store::accountFileName(host, username)) > 0) {
        FileManager::instance().clearCache();
        PastedFiles::removeLeftovers();
    }
    const std::string path = store->path();
    const bool rebuilt = !store->setAsideCopy().empty();
    setAccountStore(std::move(store));
    EntityManager::instance().moveMarksFromPreferences();
    MessageManager::instance().loadDrafts();
    ChatAlerts::instance().load();
    OutboxManager::instance().open(path);
    if (rebuilt) noteRebuilt();
    pendingCheck() = g_idle_add_full(G_PRIORITY_LOW, &runCheck, nullptr, nullptr);
}

void LocalCache::close() {
    cancelCheck();
    OutboxManager::instance().close();
    HistoryFiller::instance().stop();
    // A draft whose write failed (a full disk) gets a last try.
    MessageManager::instance().retryDraftWrites();
    SessionState::beginEpoch();
    setAccountStore(nullptr);
    openUser().clear();
    MessageManager::instance().clearDrafts();
    ChatAlerts::instance().clear();
    pendingRebuilt().reset();
}

void LocalCache::removeAccount(const std::string& username) {
    close();
    if (!username.empty() && !LocalStore::removeAccountFile(ServiceConfig::current().host, username))
        debugLog("local store of the signed-out account not removed");
    // Pictures seen and pasted belong to the account as much as its messages.
    FileManager::instance().clearCache();
    PastedFiles::removeEverything();
}

const std::string& LocalCache::openUsername() {
    return openUser();
}

std::optional<LocalCache::Rebuilt> LocalCache::takeRebuilt() {
    return std::exchange(pendingRebuilt(), std::nullopt);
}

}  // namespace korvel
