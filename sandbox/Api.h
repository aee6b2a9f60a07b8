#pragma once

// What the endpoints see of a call and give back: decoded parameters, the
// signed-in user, and an answer or an ApiError.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Model.h"

namespace korvel::sandbox {

using Json = nlohmann::json;

// The service's status codes. 0, 1012 and 1113 are what the client acts on;
// the others only say what went wrong.
namespace Code {
inline constexpr int ok = 0;
inline constexpr int sessionInvalid = 1012;
inline constexpr int loginRefused = 1113;
inline constexpr int badRequest = 1100;
inline constexpr int apiKeyInvalid = 1101;
inline constexpr int csrfInvalid = 1102;
inline constexpr int markupModeInvalid = 1103;
inline constexpr int notFormEncoded = 1104;
inline constexpr int tooLarge = 1105;
inline constexpr int notFound = 1200;
inline constexpr int forbidden = 1201;
inline constexpr int noSuchEndpoint = 1202;
inline constexpr int internal = 1500;
}  // namespace Code

class ApiError : public std::runtime_error {
public:
    ApiError(int apiCode, unsigned status, const std::string& message)
        : std::runtime_error(message), code(apiCode), httpStatus(status) {}
    int code;
    unsigned httpStatus;
};

ApiError badRequest(const std::string& message);
ApiError notFound(const std::string& message);
ApiError forbidden(const std::string& message);

// Form-encoded parameters in their order; a repeated name keeps its first place
// and takes the last value.
class Params {
public:
    using Pair = std::pair<std::string, std::string>;
    Params() = default;
    explicit Params(std::vector<Pair> pairs);
    // Decodes "a=b&c" (percent escapes, "+" for space). None when malformed or not UTF-8.
    static std::optional<Params> parse(std::string_view encoded);

    const std::vector<Pair>& all() const { return pairs_; }
    bool has(const std::string& name) const;
    std::optional<std::string> get(const std::string& name) const;
    // A present, non-empty text, else ApiError.
    std::string required(const std::string& name) const;
    // A decimal integer when present and not empty; ApiError when malformed.
    std::optional<std::int64_t> integer(const std::string& name) const;
    std::int64_t requiredInteger(const std::string& name) const;
    // A present flag is on when it is "1" or "true".
    bool flag(const std::string& name) const;
    // "userIDs[0]", "userIDs[1]", ... until the first gap.
    std::vector<Id> userIds() const;
    void set(const std::string& name, std::string value);

private:
    std::vector<Pair> pairs_;
};

std::optional<std::int64_t> parseInteger(std::string_view text);

// One API call after the checks: the path below "/v3" and the session's user
// (0 for the calls that need none).
struct Call {
    std::string method;
    std::string path;
    std::vector<std::string> segments;
    Params params;
    Id user = 0;
    std::string sessionId;
    std::int64_t now = 0;

    Id segmentId(std::size_t index) const;  // a numeric path segment, else ApiError
};

struct Answer {
    Json payload = Json::object();
    // The listen call: hold until the user's data changes after this mark.
    std::optional<std::int64_t> holdAfter;
};

}  // namespace korvel::sandbox
