#pragma once

// Strict readers for the service's JSON records. A missing or mistyped required
// key, or a mistyped optional key, throws DecodeError; absent or null optional
// keys give none.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvel::json {

using Json = nlohmann::json;

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The object itself, or a DecodeError when it is not one.
const Json& object(const Json& value, const char* what);
// The present, non-null member or nullptr.
const Json* member(const Json& obj, const char* key);

std::int64_t requireInt(const Json& obj, const char* key);
std::optional<std::int64_t> optInt(const Json& obj, const char* key);
std::optional<std::string> optString(const Json& obj, const char* key);
std::optional<bool> optBool(const Json& obj, const char* key);
// True when the value is a 64-bit signed integer (not a float, not out of range).
bool isInt(const Json& value);
// A number or a numeric text: the value's text form parsed as a decimal integer.
std::optional<std::int64_t> numberOrNumericText(const Json& value);
std::optional<std::int64_t> parseDecimal(const std::string& text);

}  // namespace korvel::json
