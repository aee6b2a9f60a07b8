#include "EntityManagers/UserManager.h"

#include "Core/Log.h"
#include "EntityManagers/ListCache.h"

namespace korvel {

UserManager& UserManager::instance() {
    static UserManager* manager = new UserManager();
    return *manager;
}

UserPtr UserManager::getById(std::optional<std::int64_t> id) const {
    if (!id) return nullptr;
    auto it = users_.find(*id);
    return it == users_.end() ? nullptr : it->second;
}

UserPtr UserManager::parseUser(const nlohmann::json& map, bool ownUser) {
    try {
        auto user = std::make_shared<User>(map);
        addUser(user);
        if (ownUser) {
            ownUser_ = user;
            // Chat members and creators travel inside their rows; the signed-in
            // user is the one a start needs besides them (direct chats are
            // named after the other member).
            listcache::put(StoreKind::users, user->id(), 0, map.dump());
        }
        return user;
    } catch (const std::exception& e) {
        debugLog(std::string("user not decoded: ") + e.what());
        return nullptr;
    }
}

void UserManager::addUser(UserPtr user) {
    if (user) users_[user->id()] = std::move(user);
}

void UserManager::clearAll() {
    users_.clear();
}

}  // namespace korvel
