#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Net/Response.h"

namespace korvel {

// The signed-in session as the requests need it: its id, and one more try of a
// call after the service reported the session expired. Signing in is the
// session layer's; it records the id here and installs the re-login.
class SessionState {
public:
    using Call = std::function<Task<Response>()>;

    // The current session id, none when not signed in.
    static const std::optional<std::string>& sid();
    static void setSid(std::optional<std::string> sid);

    // Which account's data answers belong to: a new one begins when the
    // memory is cleared or another account's store opens. A fetch keeps the
    // one it was sent under and drops its answer when another began since.
    static std::uint64_t epoch();
    static void beginEpoch();

    // Signs in again with the remembered credentials; its answer's status 0 means
    // a new session.
    static void setRelogin(Call relogin);

    // Runs `call`; on an expired session signs in again and repeats it once.
    // Never throws: a failure is a Response without an answer.
    static Task<Response> loginIfFailed(Call call);
};

}  // namespace korvel
