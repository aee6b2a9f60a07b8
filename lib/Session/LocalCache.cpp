#include "Session/LocalCache.h"

#include "Core/Log.h"
#include "EntityManagers/MessageManager.h"
#include "Net/ServiceConfig.h"
#include "Store/AccountStore.h"

namespace korvel {

namespace {
std::string& openUser() {
    static std::string name;
    return name;
}
}  // namespace

void LocalCache::openAccount(const std::string& username) {
    // The same account again (a new session) keeps its store and its drafts,
    // also those only in memory when no file could be made.
    if (username.empty() || openUser() == username) return;
    setAccountStore(nullptr);
    MessageManager::instance().clearDrafts();
    openUser() = username;
    auto store = std::make_unique<LocalStore>(ServiceConfig::current().host, username);
    if (!store->isOpen()) {
        debugLog("local store not opened: the client works without it");
        return;
    }
    setAccountStore(std::move(store));
    MessageManager::instance().loadDrafts();
}

void LocalCache::close() {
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
