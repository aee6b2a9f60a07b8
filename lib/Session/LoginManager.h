#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Net/Response.h"
#include "Net/SessionState.h"

namespace korvel {

// The login session: signs in (recording the session id for the requests),
// signs in again once after an expired session, and logs out.
class LoginManager {
public:
    using Call = SessionState::Call;

    static LoginManager& instance();
    // The current session id, none when not signed in.
    static const std::optional<std::string>& sid() { return SessionState::sid(); }

    // With a username, remembers the pair first; without, uses the remembered one.
    Task<Response> login(std::optional<std::string> username = std::nullopt,
                         std::optional<std::string> password = std::nullopt);
    // Runs `call`; on 1012 logs in again and repeats it once. Never throws.
    Task<Response> loginIfFailed(Call call) { return SessionState::loginIfFailed(std::move(call)); }
    // Logs in with the remembered pair; a refused password is forgotten.
    Task<Response> relogin();
    Task<bool> clearUserData(bool passwordOnly = false);
    Task<void> logout();

    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& password() const { return password_; }
    void resetForTesting();

private:
    LoginManager() = default;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
};

}  // namespace korvel
