#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel {

// An answer that cannot be used: malformed UTF-8, not JSON, no status, a
// status code that is not an integer.
class ResponseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decoded answer of one service call.
class Response {
public:
    static constexpr int sessionInvalid = 1012;
    static constexpr int loginRefused = 1113;
    static constexpr int notFound = 1200;    // no such object (a chat deleted)
    static constexpr int notAllowed = 1201;  // not the user's (a chat left)
    static constexpr int noAnswer = 9998;
    static constexpr int noUsableAnswer = 9999;

    // No answer and no error code: 9999.
    Response() = default;
    // A client-made failure with the given code.
    explicit Response(int errorCode) : statusCode_(errorCode) {}
    // Decodes an answer text; throws ResponseError when it is unusable.
    static Response fromJson(std::string_view jsonResponse);

    bool success() const { return statusCode_ == 0; }
    int statusCode() const { return statusCode_; }
    // The answer object, or null for a client-made response.
    const nlohmann::json* jsonData() const { return data_.get(); }
    // The element under `name`; null when there is no data, no such element or
    // the element is JSON null.
    const nlohmann::json* getElement(std::string_view name) const;
    // The text form of "requestTimestamp"; none without data or element.
    std::optional<std::string> getRequestTimestamp() const;

    // The text form of a JSON value: a string as it is, numbers in decimal,
    // anything else as compact JSON.
    static std::string textForm(const nlohmann::json& value);

private:
    std::shared_ptr<const nlohmann::json> data_;  // shared: copies of a Response are cheap
    int statusCode_ = noUsableAnswer;
};

}  // namespace korvel
