#include "EntityManagers/UserManager.h"

#include "Core/Log.h"
#include "Net/Endpoints.h"
#include "Net/LoginManager.h"
#include "Net/Request.h"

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
        if (ownUser) ownUser_ = user;
        return user;
    } catch (const std::exception& e) {
        debugLog(std::string("user not decoded: ") + e.what());
        return nullptr;
    }
}

void UserManager::addUser(UserPtr user) {
    if (user) users_[user->id()] = std::move(user);
}

Task<std::vector<UserPtr>> UserManager::findUsers(std::string search) {
    std::vector<UserPtr> found;
    if (!ownUser_) co_return found;
    try {
        Request request(Endpoints::users, RequestMethod::get, LoginManager::sid());
        request.setParam("search", search);
        request.setParam("limit", "50");
        Response response = co_await request.send();
        const auto* users = response.success() ? response.getElement("users") : nullptr;
        if (!users || !users->is_array()) co_return found;
        for (const auto& item : *users) {
            try {
                found.push_back(std::make_shared<User>(item));
            } catch (const std::exception& e) {
                debugLog(std::string("user skipped: ") + e.what());
            }
        }
    } catch (const std::exception& e) {
        debugLog(std::string("user search failed: ") + e.what());
        found.clear();
    }
    co_return found;
}

void UserManager::clearAll() { users_.clear(); }

}  // namespace korvel
