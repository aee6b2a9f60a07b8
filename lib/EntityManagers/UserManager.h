#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Task.h"
#include "Entities/User.h"

namespace korvel {

// The user directory: every user decoded so far, and the signed-in one.
class UserManager {
public:
    static UserManager& instance();

    UserPtr getById(std::optional<std::int64_t> id) const;
    // Decodes and stores a user; none (and nothing changed) when it fails.
    UserPtr parseUser(const nlohmann::json& map, bool ownUser = false);
    void addUser(UserPtr user);
    // Searches the service's users; empty without a signed-in user or on failure.
    Task<std::vector<UserPtr>> findUsers(std::string search);
    void clearAll();

    const UserPtr& ownUser() const { return ownUser_; }
    void setOwnUser(UserPtr user) { ownUser_ = std::move(user); }
    std::size_t size() const { return users_.size(); }

private:
    UserManager() = default;
    std::unordered_map<std::int64_t, UserPtr> users_;
    UserPtr ownUser_;
};

}  // namespace korvel
