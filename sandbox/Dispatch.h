#pragma once

// Runs one API call past the transport checks: the session, the endpoint, the
// answer object. Shared by the HTTPS server and the control API's "act as".

#include <optional>
#include <string>

#include "Api.h"
#include "Service.h"

namespace korvel::sandbox {

struct Outcome {
    Json body;  // the whole answer object
    unsigned httpStatus = 200;
    std::optional<std::int64_t> holdAfter;  // the listen call waits
    Id user = 0;
};

// The answer object: {"status": {"code": N}, "requestTimestamp": T, ...payload}.
Json envelope(int code, std::int64_t now, Json payload = Json::object(), const std::string& message = {});

// `actingUser` skips the session check (control API); otherwise `sessionId` is checked.
Outcome dispatch(Service& s, const std::string& method, const std::string& apiPath, Params params,
                 const std::string& sessionId, std::optional<Id> actingUser, std::int64_t now);

}  // namespace korvel::sandbox
