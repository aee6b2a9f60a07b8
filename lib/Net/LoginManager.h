#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Net/Response.h"

namespace korvel {

// The login session: holds the session id, logs in again once after an
// expired session, and logs out.
class LoginManager {
public:
    using Call = std::function<Task<Response>()>;

    static LoginManager& instance();
    // The current session id, none when not signed in.
    static const std::optional<std::string>& sid() { return instance().sid_; }

    // With a username, remembers the pair first; without, uses the remembered one.
    Task<Response> login(std::optional<std::string> username = std::nullopt,
                         std::optional<std::string> password = std::nullopt);
    // Runs `call`; on 1012 logs in again and repeats it once. Never throws.
    Task<Response> loginIfFailed(Call call);
    Task<bool> clearUserData(bool passwordOnly = false);
    Task<void> logout();

    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& password() const { return password_; }
    void resetForTesting();

private:
    LoginManager() = default;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::optional<std::string> sid_;
};

}  // namespace korvel
