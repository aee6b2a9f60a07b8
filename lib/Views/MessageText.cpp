#include "Views/MessageText.h"

#include <glib.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace korvel {

std::string runeSubstring(const std::string& text, std::size_t count) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (std::size_t i = 0; i < count && p < end; ++i) p = g_utf8_next_char(p);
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
