#include "Views/MessageText.h"

#include <glib.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "Core/Log.h"
#include "Core/Utf8.h"
#include "Platform/UrlOpener.h"

namespace korvel {

namespace {

icu::RegexPattern* compileLinkPattern(const char* expression) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::RegexPattern* p = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expression),
                                                      UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, parseError, status);
    if (U_FAILURE(status)) {
        debugLog(std::string("link pattern not compiled: ") + u_errorName(status));
        return nullptr;
    }
    return p;
}

// Compiled once, shared by every text. "\S*://" is tried only where a run of
// non-space starts: a match from inside a run would also match from its start,
// which comes first, and trying every position rescans the run each time
// (seconds for one long word, on the main loop).
icu::RegexPattern* urlRegex() {
    static icu::RegexPattern* pattern = compileLinkPattern(R"((?:(?<!\S)\S*://|www\.)[^\s/$.?#].\S*[^.,!?\s])");
    return pattern;
}

// The whole of a link, anchored: what is left of a match after trimming must
// still be one.
icu::RegexPattern* wholeLinkRegex() {
    static icu::RegexPattern* pattern = compileLinkPattern(R"((?:[a-z][a-z0-9+.\-]*://|www\.)[^\s/$.?#].\S*[^.,!?\s])");
    return pattern;
}

bool isSchemeChar(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}
bool isAsciiLetter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string utf8(const icu::UnicodeString& s);

// Narrows a match of the link pattern to what opens: text before the scheme
// (an opening parenthesis, a word) and a closing parenthesis or bracket
// without its opening one are not part of the address. False when no link that the URL
// opener accepts is left.
bool trimLink(const icu::UnicodeString& u, int32_t& start, int32_t& end) {
    if (u.caseCompare(start, 4, icu::UnicodeString(u"www."), 0) != 0) {
        int32_t separator = u.indexOf(u"://", 3, start);
        if (separator < 0 || separator >= end) return false;
        int32_t scheme = separator;
        while (scheme > start && isSchemeChar(u.charAt(scheme - 1))) --scheme;
        while (scheme < separator && !isAsciiLetter(u.charAt(scheme))) ++scheme;
        if (scheme == separator) return false;
        start = scheme;
    }
    // Parentheses, square and curly brackets alike: "[https://x.org/a]".
    constexpr char16_t pairs[][2] = {{u'(', u')'}, {u'[', u']'}, {u'{', u'}'}};
    int32_t opening[3] = {}, closing[3] = {};
    for (int32_t i = start; i < end; ++i)
        for (int k = 0; k < 3; ++k) {
            opening[k] += u.charAt(i) == pairs[k][0];
            closing[k] += u.charAt(i) == pairs[k][1];
        }
    for (bool trimmed = true; trimmed && end > start;) {
        trimmed = false;
        const char16_t last = u.charAt(end - 1);
        for (int k = 0; k < 3 && !trimmed; ++k)
            if (last == pairs[k][1] && closing[k] > opening[k]) {
                --closing[k];
                trimmed = true;
            }
        if (last == u'.' || last == u',' || last == u'!' || last == u'?') trimmed = true;
        if (trimmed) --end;
    }
    icu::RegexPattern* whole = wholeLinkRegex();
    if (!whole || end <= start) return false;
    icu::UnicodeString candidate = u.tempSubStringBetween(start, end);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(whole->matcher(candidate, status));
    if (U_FAILURE(status) || !matcher->matches(status) || U_FAILURE(status)) return false;
    return isOpenableUrl(linkTarget(utf8(candidate)));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::vector<TextPiece> splitLinks(const std::string& text) {
    std::vector<TextPiece> pieces;
    icu::RegexPattern* pattern = urlRegex();
    if (!pattern) return {{text, false}};
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(u, status));
    if (U_FAILURE(status)) return {{text, false}};
    int32_t last = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        int32_t start = matcher->start(status);
        int32_t end = matcher->end(status);
        // Drawn as a link only what opens as one; the rest stays text.
        if (!trimLink(u, start, end)) continue;
        if (start > last) pieces.push_back({utf8(u.tempSubStringBetween(last, start)), false});
        pieces.push_back({utf8(u.tempSubStringBetween(start, end)), true});
        last = end;
    }
    if (last < u.length()) pieces.push_back({utf8(u.tempSubStringBetween(last)), false});
    return pieces;
}

std::string linkTarget(const std::string& link) {
    // A link without a scheme cannot be opened at all; "www." ones are web pages.
    if (g_ascii_strncasecmp(link.c_str(), "www.", 4) == 0) return "https://" + link;
    return link;
}

std::string runeSubstring(const std::string& text, std::size_t count) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (std::size_t i = 0; i < count && p < end; ++i) p = utf8Next(p);
    return std::string(text.c_str(), std::min(p, end));
}

bool quoteCollapses(const std::string& text) {
    return icu::UnicodeString::fromUTF8(text).length() > 80;
}

std::string collapsedQuote(const std::string& text) {
    return quoteCollapses(text) ? runeSubstring(text, 80) + "..." : text;
}

std::vector<std::pair<std::string, int>> reactionChips(const MessageManager::ReactionMap& reactions) {
    std::vector<std::pair<std::string, int>> counts;
    for (const auto& [id, reaction] : reactions) {
        std::string key = reaction->mainText();
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
        if (it == counts.end())
            counts.emplace_back(key, 1);
        else
            ++it->second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (counts.size() > 5) counts.resize(5);
    return counts;
}

std::string chipLabel(const std::pair<std::string, int>& chip) {
    return chip.second == 1 ? chip.first : chip.first + " " + std::to_string(chip.second);
}

double imageWidthFactor(int i, int n) {
    if (n == 1) return 0.995;
    if (n == 3) return i == 0 ? 0.995 : i == 1 ? 0.545 : 0.45;
    if (n % 3 == 1 && i >= n - 2) return i == n - 1 ? 0.545 : 0.45;
    if (n >= 6 && n % 3 == 0 && i >= n - 4) {
        int r = (n - i) % 4;
        return r == 2 || r == 3 ? 0.545 : 0.45;
    }
    if (i == 0) return 0.545;
    if (i == 1) return 0.45;
    int d = (i + 4) % 6;
    if (d < 3) return i % 3 == 2 ? 0.395 : 0.3;
    return i % 3 == 1 ? 0.395 : 0.3;
}

int imageHeight(int i, int n) {
    if (i == 0 && (n == 1 || n == 3)) return 220;
    if (i <= 1 && n != 3) return 160;
    return 120;
}

}  // namespace korvel
