#include "Entities/User.h"

namespace korvel {

void User::initWithJSONData(const nlohmann::json& map) {
    const auto& obj = json::object(map, "user");
    entityId = json::requireInt(obj, "id");
    if (auto v = json::optString(obj, "displayName")) displayName = *v;
    if (auto v = json::optString(obj, "firstName")) firstName = *v;
    if (auto v = json::optString(obj, "imageURL")) imageURL = *v;
    // Only a positive whole number counts; anything else means "never".
    if (const auto* v = json::member(obj, "lastOnlineTimestamp"); v && json::isInt(*v) && v->get<std::int64_t>() > 0)
        lastOnline = DateTime::fromSeconds(v->get<std::int64_t>());
    if (const auto* v = json::member(obj, "status"); v && v->is_string() && v->get<std::string>() == "offline")
        isDeletedUser = true;
}

}  // namespace korvel
