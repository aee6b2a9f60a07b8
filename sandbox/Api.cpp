/*
 * Turns form-encoded text into decoded name and value pairs and gives endpoints typed access to
 * them. Parsing reports malformed input as an empty optional, while the typed getters throw an
 * ApiError that carries the service code and HTTP status. Bad parameters become 400, but a bad id
 * in the path becomes 404.
 */
#include "Api.h"

#include <glib.h>

#include <charconv>

namespace korvel::sandbox {

ApiError badRequest(const std::string& message) {
    return ApiError(Code::badRequest, 400, message);
}
ApiError notFound(const std::string& message) {
    return ApiError(Code::notFound, 404, message);
}
ApiError forbidden(const std::string& message) {
    return ApiError(Code::forbidden, 403, message);
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decodeComponent(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // An escape needs two more characters: "%41" passes with i = 0 and size 3, "%4" is
            // refused.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked on the whole result, since one character may span several escapes, as in "%C3%A4".
    // With an explicit length GLib also refuses zero bytes, so "%00" makes the text malformed.
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t v = 0;
    // The longest 64-bit value, "-9223372036854775808", has exactly 20 characters.
    if (text.empty() || text.size() > 20) return std::nullopt;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed, so "12a" fails; from_chars also refuses a leading blank or
    // "+", and reports values out of range.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

Params::Params(std::vector<Pair> pairs) {
    for (auto& [k, v] : pairs) set(k, std::move(v));
}

std::optional<Params> Params::parse(std::string_view encoded) {
    Params p;
    std::size_t start = 0, pieces = 0;
    // "<=" lets the last round start at the very end, as after "a=1&"; that empty piece is
    // skipped, and start then moves past the size and ends the loop.
    while (start <= encoded.size()) {
        std::size_t end = encoded.find('&', start);
        if (end == std::string_view::npos) end = encoded.size();
        std::string_view piece = encoded.substr(start, end - start);
        // Bounded, so that a long body of tiny pairs cannot keep the loop busy.
        if (!piece.empty() && ++pieces > 5000) return std::nullopt;
        if (!piece.empty()) {
            // Without "=" the whole piece is the name and the value is empty: "a" reads like "a=".
            // A piece such as "=x" has no name and fails the whole parse.
            std::size_t eq = piece.find('=');
            auto name = decodeComponent(piece.substr(0, eq));
            auto value =
                eq == std::string_view::npos ? std::optional<std::string>("") : decodeComponent(piece.substr(eq + 1));
            if (!name || !value || name->empty()) return std::nullopt;
            p.set(*name, std::move(*value));
        }
        start = end + 1;
    }
    return p;
}

// A linear search keeps the pairs in order and names unique, at a cost that grows with the number
// of pairs.
void Params::set(const std::string& name, std::string value) {
    for (auto& [k, v] : pairs_) {
        if (k == name) {
            v = std::move(value);
            return;
        }
    }
    pairs_.emplace_back(name, std::move(value));
}

bool Params::has(const std::string& name) const {
    return get(name).has_value();
}

std::optional<std::string> Params::get(const std::string& name) const {
    for (const auto& [k, v] : pairs_)
        if (k == name) return v;
    return std::nullopt;
}

std::string Params::required(const std::string& name) const {
    auto v = get(name);
    if (!v || v->empty()) throw badRequest("parameter \"" + name + "\" is missing");
    return *v;
}

std::optional<std::int64_t> Params::integer(const std::string& name) const {
    auto v = get(name);
    // An empty value counts as absent here, so requiredInteger reports it as missing, not as
    // malformed.
    if (!v || v->empty()) return std::nullopt;
    auto n = parseInteger(*v);
    if (!n) throw badRequest("parameter \"" + name + "\" is not an integer");
    return n;
}

std::int64_t Params::requiredInteger(const std::string& name) const {
    auto n = integer(name);
    if (!n) throw badRequest("parameter \"" + name + "\" is missing");
    return *n;
}

bool Params::flag(const std::string& name) const {
    auto v = get(name);
    return v && (*v == "1" || *v == "true");
}

std::vector<Id> Params::userIds() const {
    std::vector<Id> ids;
    for (std::size_t i = 0;; ++i) {
        auto v = get("userIDs[" + std::to_string(i) + "]");
        if (!v) break;
        auto n = parseInteger(*v);
        if (!n || *n <= 0) throw badRequest("userIDs[" + std::to_string(i) + "] is not a user id");
        ids.push_back(*n);
        // Exactly 1000 ids are accepted; the 1001st throws.
        if (ids.size() > 1000) throw badRequest("too many userIDs");
    }
    return ids;
}

Id Call::segmentId(std::size_t index) const {
    // Covers paths with fewer segments than the endpoint expects.
    if (index >= segments.size()) throw notFound("no id in path");
    auto n = parseInteger(segments[index]);
    if (!n || *n <= 0) throw notFound("\"" + segments[index] + "\" is not an id");
    return *n;
}

}  // namespace korvel::sandbox
