#include "Session/LocalCache.h"

#include <glib.h>

#include "Core/Log.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Net/ServiceConfig.h"
#include "Session/HistoryFiller.h"
#include "Store/AccountStore.h"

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

void cancelCheck() {
    if (pendingCheck()) g_source_remove(pendingCheck());
    pendingCheck() = 0;
}

gboolean runCheck(gpointer) {
    pendingCheck() = 0;
    if (LocalStore* store = accountStore(); store && !store->checkIntegrity())
        debugLog("local store: damaged file replaced after the start; its drafts stay in memory");
    return G_SOURCE_REMOVE;
}
}  // namespace

void LocalCache::openAccount(const std::string& username) {
    // The same account again (a new session) keeps its store and its drafts,
    // also those only in memory when no file could be made.
    if (username.empty() || openUser() == username) return;
    cancelCheck();
    HistoryFiller::instance().stop();
    setAccountStore(nullptr);
    OutboxManager::instance().close();
    MessageManager::instance().clearDrafts();
    openUser() = username;
    auto store = std::make_unique<LocalStore>(ServiceConfig::current().host, username, StoreLimits{},
                                              LocalStore::defaultDirectory(), LocalStore::Check::later);
    if (!store->isOpen()) {
        debugLog("local store not opened: the client works without it");
        return;
    }
    const std::string path = store->path();
    setAccountStore(std::move(store));
    MessageManager::instance().loadDrafts();
    OutboxManager::instance().open(path);
    pendingCheck() = g_idle_add_full(G_PRIORITY_LOW, &runCheck, nullptr, nullptr);
}

void LocalCache::close() {
    cancelCheck();
    OutboxManager::instance().close();
    HistoryFiller::instance().stop();
    setAccountStore(nullptr);
    openUser().clear();
    MessageManager::instance().clearDrafts();
}

void LocalCache::removeAccount(const std::string& username) {
    close();
    if (!username.empty() && !LocalStore::removeAccountFile(ServiceConfig::current().host, username))
        debugLog("local store of the signed-out account not removed");
}

const std::string& LocalCache::openUsername() {
    return openUser();
}

}  // namespace korvel
