// The user search of the service, apart from the directory itself, so the
// decoders and the directory build without the network layer (the fuzz build).
#include "Core/Log.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Net/SessionState.h"

namespace korvel {

Task<std::vector<UserPtr>> UserManager::findUsers(std::string search) {
    std::vector<UserPtr> found;
    if (!ownUser_) co_return found;
    try {
        Request request(Endpoints::users, RequestMethod::get, SessionState::sid());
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

}  // namespace korvel
