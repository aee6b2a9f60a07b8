/*
 * Writes developer messages to GLib's debug channel with credentials masked. debugLog drops a
 * message at once when the level is off; otherwise it passes the text through redactSecrets,
 * escapes line breaks and hands the line to g_log. Redaction works in two passes, first over known
 * names followed by a value, then over the values addLogSecret has put in a shared list. A value
 * therefore has to be registered before a message that holds it is logged.
 */
#include "Core/Log.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "Core/LogRedaction.h"
#include "Core/Task.h"

namespace korvel {

namespace {

bool isNameChar(char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '_';
}

// Names whose values are credentials, lower case.
constexpr std::array<std::string_view, 18> kSecretNames = {
    "sid",          "session", "sessionid", "password",     "passwd",     "xsrf-token",
    "x-xsrf-token", "csrf",    "csrftoken", "csrf-token",   "csrf_token", "x-kv-session",
    "x-kv-api-key", "apikey",  "token",     "access_token", "cookie",     "set-cookie",
};

std::string lowered(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = g_ascii_tolower(c);
    return lower;
}

// Newest last; a few sessions and passwords of this process.
std::deque<std::string>& secrets() {
    static std::deque<std::string> values;
    return values;
}

}  // namespace

std::string redactSecrets(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    std::size_t i = 0;
    const std::size_t n = message.size();
    while (i < n) {
        if (!isNameChar(message[i]) || (i > 0 && isNameChar(message[i - 1]))) {
            out += message[i++];
            continue;
        }
        std::size_t end = i;
        while (end < n && isNameChar(message[end])) ++end;
        // The whole run of name characters is compared, so "sid" does not match inside "inside=1".
        std::string_view name = message.substr(i, end - i);
        out.append(name);
        i = end;
        std::string lower = lowered(name);
        if (std::find(kSecretNames.begin(), kSecretNames.end(), lower) == kSecretNames.end()) continue;
        // name=value, name: value, "name":"value"
        std::size_t j = i;
        // Steps over the closing quote of a JSON name to reach the colon.
        if (j < n && message[j] == '"') ++j;
        while (j < n && message[j] == ' ') ++j;
        if (j >= n || (message[j] != '=' && message[j] != ':')) continue;
        if (message[j++] == ':')
            while (j < n && message[j] == ' ') ++j;
        char quote = j < n && (message[j] == '"' || message[j] == '\'') ? message[j] : 0;
        if (quote) ++j;
        // A cookie header carries every cookie to the end of the line.
        bool wholeRest = lower == "cookie" || lower == "set-cookie";
        std::size_t v = j;
        // A quoted value ends at the same quote, an unquoted one at a delimiter: "sid=abc&x=1"
        // becomes "sid=***&x=1".
        while (v < n) {
            char c = message[v];
            if (quote ? c == quote
                      : (!wholeRest && std::string_view("&;:, \t\"'<>)]}").find(c) != std::string_view::npos))
                break;
            if (c == '\n') break;
            ++v;
        }
        // i still stands right after the name, so the main loop copies the separators.
        if (v == j) continue;  // no value: nothing to hide
        out.append(message.substr(i, j - i));
        out += "***";
        i = v;
    }
    // Longest first, so a secret that contains another is hidden whole.
    std::vector<std::string> known(secrets().begin(), secrets().end());
    std::stable_sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& secret : known) {
        // The search resumes behind the three asterisks, so it moves forward on each turn;
        // addLogSecret's length check keeps out empty strings, which would match everywhere.
        for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    return out;
}

void addLogSecret(std::string_view value) {
    // A very short value would also match, and mask, unrelated text.
    if (value.size() < 4) return;
    auto& values = secrets();
    if (std::find(values.begin(), values.end(), value) != values.end()) return;
    values.emplace_back(value);
    // The ninth value pushes out the oldest.
    if (values.size() > 8) values.pop_front();
}

void debugLog(std::string_view message) {
    if (!debugLogEnabled()) return;
    // Keep it to one line whatever the message holds.
    std::string line;
    // Redaction comes before escaping because a cookie value ends at a real line break; once
    // escaped, the mask would run on over the following lines.
    std::string safe = redactSecrets(message);
    line.reserve(safe.size());
    for (char c : safe) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    // The fixed "%s" keeps percent signs in the message from being read as format directives.
    g_log("korvel", G_LOG_LEVEL_DEBUG, "%s", line.c_str());
}

bool debugLogEnabled() {
    // The domain has to match the one given to g_log, or the answer would be for another channel.
    return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, "korvel");
}

namespace detail {
// Rethrowing is how the stored exception's text is reached. The pointer must not be null; both
// callers in Task.h test it first.
void logDetachedException(std::exception_ptr e) noexcept {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        debugLog(std::string("task failed: ") + ex.what());
    } catch (...) {
        debugLog("task failed: unknown exception");
    }
}
}  // namespace detail

}  // namespace korvel
