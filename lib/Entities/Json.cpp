/*
 * Reads typed values out of parsed JSON and turns every mismatch into a DecodeError that names the
 * key. The readers by key go through member(), which makes an explicit null count as absent, and
 * the integer readers also pass isInt() before converting. The two numeric text readers at the end
 * are lenient: text that is no whole number gives none.
 */
#include "Entities/Json.h"

#include <charconv>

#include "Net/Response.h"

namespace korvel::json {

const Json& object(const Json& value, const char* what) {
    // The caller's own reference is returned, so the result lives no longer than the value passed
    // in.
    if (!value.is_object()) throw DecodeError(std::string(what) + " is not an object");
    return value;
}

const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

bool isInt(const Json& value) {
    // The library's parser stores non-negative integers as unsigned. Without this bound,
    // 9223372036854775808 would pass and turn negative when read as a signed number.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
    return value.is_number_integer();
}

std::int64_t requireInt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) throw DecodeError(std::string("missing \"") + key + "\"");
    if (!isInt(*v)) throw DecodeError(std::string("\"") + key + "\" is not an integer");
    return v->get<std::int64_t>();
}

std::optional<std::int64_t> optInt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!isInt(*v)) throw DecodeError(std::string("\"") + key + "\" is not an integer");
    return v->get<std::int64_t>();
}

std::optional<std::string> optString(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw DecodeError(std::string("\"") + key + "\" is not a text");
    return v->get<std::string>();
}

std::optional<bool> optBool(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throw DecodeError(std::string("\"") + key + "\" is not a boolean");
    return v->get<bool>();
}

std::optional<std::int64_t> parseDecimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') ++first;  // a leading plus reads as the number
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // Both checks are needed: "12a" parses as 12 but stops before the end, while a number too
    // large for 64 bits reports an error code. A lone "+" leaves no digits and fails as well.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

std::optional<std::int64_t> numberOrNumericText(const Json& value) {
    if (isInt(value)) return value.get<std::int64_t>();
    return parseDecimal(Response::textForm(value));
}

}  // namespace korvel::json
