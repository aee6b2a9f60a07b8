#pragma once

// Faults injected into the next matching API answers, for tests of the
// client's failure handling. The call itself is carried out; its answer is
// delayed, cut off or spoilt.

#include <optional>
#include <string>
#include <vector>

namespace korvel::sandbox {

enum class FaultKind {
    headDelay,       // hold the answer head for delayMs
    closeMidBody,    // announce the whole body, send half, close the connection
    stallMidBody,    // announce the whole body, send half, then nothing for delayMs (0: until the sandbox stops)
    http500,         // the normal body with HTTP status 500
    malformedJson,   // a body that is not JSON
    emptyBody,       // no body at all
    nonIntegerCode,  // "status" → "code" as a text
    dropConnection,  // close the connection before any answer (the call was carried out)
    dropUnread,      // close the connection before the call is carried out
};

std::optional<FaultKind> faultKindFromName(const std::string& name);
const char* faultKindName(FaultKind kind);

struct FaultSpec {
    FaultKind kind = FaultKind::http500;
    std::string method;      // empty: any method
    std::string path = "*";  // glob on the path below "/v3", e.g. "/users/*/conversations"
    int count = 1;           // how many matching calls it hits
    unsigned delayMs = 0;    // headDelay and stallMidBody only
};

class Faults {
public:
    void add(FaultSpec spec);
    void clear() { specs_.clear(); }
    // The fault for this call, if any; counts it down.
    std::optional<FaultSpec> take(const std::string& method, const std::string& path);
    // Only a fault given exactly this path (the file address, "/redirect",
    // which the API's "*" does not reach).
    std::optional<FaultSpec> takeExact(const std::string& method, const std::string& path);
    std::size_t pending() const { return specs_.size(); }

private:
    std::vector<FaultSpec> specs_;
};

}  // namespace korvel::sandbox
