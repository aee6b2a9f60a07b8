#include "Store/SearchText.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Core/Utf8.h"

namespace korvel::search {

namespace {

// Characters below this are folded once into a table: that covers Latin,
// Greek, Cyrillic, the scripts of India, kana and the rest of what is typed
// in chats; the rest are folded as they come.
constexpr gunichar kTableEnd = 0x3100;

// The marks that go: accents common to many scripts (the combining
// diacritics, the kana's voicing marks) and the vowel points of Hebrew and
// Arabic. Where a script writes its vowels as marks (Devanagari, Thai) they
// stay: they tell its words apart.
bool isAccent(gunichar c) {
    if (!g_unichar_ismark(c)) return false;
    switch (g_unichar_get_script(c)) {
        case G_UNICODE_SCRIPT_INHERITED:
        case G_UNICODE_SCRIPT_GREEK:
        case G_UNICODE_SCRIPT_CYRILLIC:
        case G_UNICODE_SCRIPT_HEBREW:
        case G_UNICODE_SCRIPT_ARABIC: return true;
        default: return false;
    }
}

// Han and kana are written without spaces between words: each character
// folds to a word of its own, so a phrase typed is found inside a longer run.
bool standsAlone(gunichar c) {
    switch (g_unichar_get_script(c)) {
        case G_UNICODE_SCRIPT_HAN:
        case G_UNICODE_SCRIPT_HIRAGANA:
        case G_UNICODE_SCRIPT_KATAKANA:
        case G_UNICODE_SCRIPT_BOPOMOFO: return true;
        default: return c >= 0x3000 && c <= 0x30ff && isWordCharacter(c);  // ー, 〆
    }
}

std::string foldCharacter(gunichar c) {
    char utf8[8];
    int length = g_unichar_to_utf8(c, utf8);
    // Compatibility forms as their plain letters (ﬁ, ｆ, ², ㎒), case folded
    // (ß as ss), then apart into letters and marks.
    gchar* compatible = g_utf8_normalize(utf8, length, G_NORMALIZE_NFKD);
    gchar* folded = compatible ? g_utf8_casefold(compatible, -1) : nullptr;
    gchar* decomposed = folded ? g_utf8_normalize(folded, -1, G_NORMALIZE_NFKD) : nullptr;
    std::string out;
    if (decomposed) {
        for (const gchar* p = decomposed; *p; p = utf8Next(p)) {
            gunichar part = g_utf8_get_char(p);
            if (isAccent(part)) continue;
            out.append(p, utf8Next(p) - p);
            if (standsAlone(part)) out.push_back(' ');
        }
    }
    g_free(decomposed);
    g_free(folded);
    g_free(compatible);
    // An accent alone folds to nothing.
    return out;
}

const std::vector<std::string>& foldTable() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t(kTableEnd);
        for (gunichar c = 0; c < kTableEnd; ++c) {
            if (c < 0x80)
                t[c] = std::string(1, g_ascii_tolower(static_cast<char>(c)));
            else if (g_unichar_validate(c))
                t[c] = foldCharacter(c);
        }
        return t;
    }();
    // Initialised once even if several threads arrive together, and constant afterwards, so worker
    // threads can share it.
    return table;
}

// The table again with each folding held inline, for the hot loop (the
// compound pass folds every kept message); longer foldings (none in practice)
// are marked and taken from the table above.
struct InlineFold {
    // Bytes used in the array below: 0 for a mark that folds to nothing, or kTooLong.
    std::uint8_t size = 0;
    char bytes[7] = {};
};
// Cannot be confused with a real size, which is at most 7.
constexpr std::uint8_t kTooLong = 0xff;

const std::vector<InlineFold>& inlineTable() {
    static const std::vector<InlineFold> table = [] {
        const auto& strings = foldTable();
        std::vector<InlineFold> t(strings.size());
        for (std::size_t c = 0; c < strings.size(); ++c) {
            if (strings[c].size() > sizeof(InlineFold::bytes)) {
                t[c].size = kTooLong;
                continue;
            }
            t[c].size = static_cast<std::uint8_t>(strings[c].size());
            std::copy(strings[c].begin(), strings[c].end(), t[c].bytes);
        }
        return t;
    }();
    return table;
}

template <class Emit>
void foldInto(std::string_view text, std::string& out, Emit&& emit) {
    const auto& table = foldTable();
    const auto& fast = inlineTable();
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Runs of ASCII, most of any text, at once: found eight bytes at a
            // time, lowered in a loop the compiler vectorizes.
            std::size_t end = i + 1;
            for (std::uint64_t block; end + 8 <= text.size(); end += 8) {
                std::memcpy(&block, text.data() + end, 8);
                if (block & 0x8080808080808080ULL) break;
            }
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
            const std::size_t at = out.size();
            out.append(text.data() + i, end - i);
            char* lower = out.data() + at;
            const std::size_t count = end - i;
            for (std::size_t k = 0; k < count; ++k) {
                const auto c = static_cast<unsigned char>(lower[k]);
                lower[k] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
            }
            for (std::size_t k = i; k < end; ++k) emit(k, 1);
            i = end;
            continue;
        }
        // Two bytes (Latin, Greek, Cyrillic) decoded here, the rest by GLib.
        if (byte >= 0xc2 && byte <= 0xdf && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            const auto c =
                static_cast<gunichar>(((byte & 0x1f) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3f));
            const InlineFold& folded = fast[c];
            if (folded.size != kTooLong) {
                out.append(folded.bytes, folded.size);
                emit(i, folded.size);
                i += 2;
                continue;
            }
        }
        gunichar c = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++i;  // not UTF-8: skipped
            continue;
        }
        std::size_t length = g_utf8_skip[byte];
        if (c >= 0x4e00 && c <= 0x9fff) {
            // The common ideographs have no case and no decomposition.
            out.append(text.data() + i, length);
            out.push_back(' ');
            emit(i, length + 1);
        } else if (c < kTableEnd) {
            const std::string& folded = table[c];
            out += folded;
            emit(i, folded.size());
        } else {
            const std::string folded = foldCharacter(c);
            out += folded;
            emit(i, folded.size());
        }
        i += length;
    }
}

// Returns 0 at the start of the text. That is not a word character, so occurrence treats the start
// of the text as a word start.
gunichar charBefore(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    const char* start = text.data();
    const char* prev = g_utf8_find_prev_char(start, start + pos);
    return prev ? g_utf8_get_char(prev) : 0;
}

std::string trimmedToWord(const std::string& folded) {
    std::size_t begin = 0, end = folded.size();
    while (begin < end) {
        const char* p = folded.data() + begin;
        if (isWordCharacter(g_utf8_get_char(p))) break;
        begin = utf8Next(p) - folded.data();
    }
    while (end > begin) {
        const char* prev = g_utf8_find_prev_char(folded.data() + begin, folded.data() + end);
        if (!prev || isWordCharacter(g_utf8_get_char(prev))) break;
        end = prev - folded.data();
    }
    return folded.substr(begin, end - begin);
}

// The word must be longer than the tag, so a lone "from:" is searched as the ordinary word "from".
// The size check also keeps the comparison within the view.
bool startsWithTag(std::string_view word, std::string_view tag) {
    return word.size() > tag.size() && g_ascii_strncasecmp(word.data(), tag.data(), tag.size()) == 0;
}

// Doubling a quote is how FTS5 escapes it inside a string, and the star must stand outside the
// quotes to mean a prefix: a"b becomes "a""b"*.
std::string quoted(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"*";
}

}  // namespace

std::string fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    foldInto(text, out, [](std::size_t, std::size_t) {});
    return out;
}

// `text` must not be a view into `out`, which is cleared before `text` is read.
void fold(std::string_view text, std::string& out) {
    out.clear();
    foldInto(text, out, [](std::size_t, std::size_t) {});
}

// "Maß" folds to "mass" with origins 0, 1, 2, 2 and the end entry 4: both bytes of "ss" point at
// the "ß".
std::string fold(std::string_view text, std::vector<std::size_t>& origin) {
    std::string out;
    origin.clear();
    foldInto(text, out, [&](std::size_t from, std::size_t bytes) { origin.insert(origin.end(), bytes, from); });
    origin.push_back(text.size());
    return out;
}

bool isWordCharacter(std::uint32_t c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
        case G_UNICODE_PRIVATE_USE:
        // The marks a script's words are written with (as the index's tokenizer has them too).
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_NON_SPACING_MARK: return true;
        default: return false;
    }
}

int wordCharacters(std::string_view folded) {
    int count = 0;
    const char* end = folded.data() + folded.size();
    for (const char* p = folded.data(); p < end; p = utf8Next(p))
        if (isWordCharacter(g_utf8_get_char(p))) ++count;
    return count;
}

Query parse(std::string_view typed) {
    Query query;
    // Only the first characters are read: a pasted text costs no more than a typed line.
    std::size_t bytes = 0;
    for (std::size_t characters = 0; bytes < typed.size(); ++characters) {
        if (characters == kMaxQueryCharacters) {
            query.cut = true;
            break;
        }
        bytes += std::max<std::size_t>(1, g_utf8_skip[static_cast<unsigned char>(typed[bytes])]);
    }
    bytes = std::min(bytes, typed.size());
    gchar* valid = g_utf8_make_valid(typed.data(), static_cast<gssize>(bytes));
    std::string text = valid;
    g_free(valid);
    auto add = [&query](std::vector<std::string>& terms, std::string term) {
        if (std::find(terms.begin(), terms.end(), term) != terms.end()) return;
        if (query.words.size() + query.symbols.size() == kMaxQueryTerms) {
            query.cut = true;
            return;
        }
        terms.push_back(std::move(term));
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char* p = text.data() + i;
        if (g_unichar_isspace(g_utf8_get_char(p)) || *p == '\0') {
            i = utf8Next(p) - text.data();
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && !g_unichar_isspace(g_utf8_get_char(text.data() + i)))
            i = utf8Next(text.data() + i) - text.data();
        std::string_view word(text.data() + start, i - start);
        if (startsWithTag(word, "from:")) {
            query.from = trimmedToWord(fold(word.substr(5)));
        } else if (startsWithTag(word, "in:")) {
            query.in = fold(word.substr(3));
        } else {
            std::string folded = fold(word);
            std::string trimmed = trimmedToWord(folded);
            if (!trimmed.empty())
                add(query.words, std::move(trimmed));
            else if (!folded.empty())
                add(query.symbols, std::move(folded));
        }
    }
    return query;
}

// Phrases side by side must all match in FTS5. Words "anna" and "proj" with from "max" give
// "anna"* "proj"* sender : "max"*, where the column filter binds only to the phrase after it.
// Symbols and "in:" are left out, so a query of those alone gives an empty expression.
std::string matchExpression(const Query& query) {
    std::string expression;
    for (const std::string& word : query.words) {
        if (!expression.empty()) expression += ' ';
        expression += quoted(word);
    }
    if (!query.from.empty()) {
        if (!expression.empty()) expression += ' ';
        expression += "sender : " + quoted(query.from);
    }
    return expression;
}

Occurrence occurrence(std::string_view foldedText, std::string_view foldedWord) {
    // An empty word would be found at every position, and it has no first character to examine
    // below.
    if (foldedWord.empty()) return Occurrence::none;
    Occurrence found = Occurrence::none;
    for (std::size_t pos = foldedText.find(foldedWord); pos != std::string_view::npos;
         pos = foldedText.find(foldedWord, pos + 1)) {
        // A word that itself starts with a symbol starts wherever it is found.
        if (!isWordCharacter(g_utf8_get_char(foldedWord.data())) || !isWordCharacter(charBefore(foldedText, pos)))
            return Occurrence::wordStart;
        // Keeps looking, since a later occurrence may start a word: in "projektbesprechung
        // besprechung" the match at 7 is inside, the one at 19 is a word start.
        found = Occurrence::inside;
    }
    return found;
}

std::string snippet(std::string_view text, const std::vector<std::string>& words, int contextCharacters) {
    std::vector<std::size_t> origin;
    const std::string folded = fold(text, origin);
    // Spans in the original text, from each occurrence of each word.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        for (std::size_t pos = folded.find(word); pos != std::string::npos; pos = folded.find(word, pos + 1)) {
            std::size_t begin = origin[pos];
            std::size_t lastStart = origin[pos + word.size() - 1];
            std::size_t end = lastStart + g_utf8_skip[static_cast<unsigned char>(text[lastStart])];
            spans.emplace_back(begin, std::min(end, text.size()));
        }
    }
    std::sort(spans.begin(), spans.end());
    // Overlapping spans become one.
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    std::size_t from = 0, to = text.size();
    if (!merged.empty()) {
        const char* begin = text.data();
        const char* p = begin + merged.front().first;
        for (int n = 0; n < contextCharacters && p > begin; ++n) p = g_utf8_find_prev_char(begin, p);
        from = p - begin;
    }
    {
        const char* end = text.data() + text.size();
        const char* p = text.data() + (merged.empty() ? from : merged.front().second);
        for (int n = 0; n < contextCharacters * 2 && p < end; ++n) p = utf8Next(p);
        to = std::min<std::size_t>(p - text.data(), text.size());
    }
    std::string out = from > 0 ? "…" : "";
    std::size_t at = from;
    auto append = [&](std::size_t until) {
        for (; at < until; ++at) {
            char c = text[at];
            out.push_back(c == '\n' || c == '\r' || c == '\t' || c == '\x01' || c == '\x02' ? ' ' : c);
        }
    };
    for (const auto& [begin, end] : merged) {
        if (begin >= to) break;
        append(begin);
        out.push_back('\x01');
        append(end);
        out.push_back('\x02');
    }
    append(to);
    if (to < text.size()) out += "…";
    return out;
}

}  // namespace korvel::search
