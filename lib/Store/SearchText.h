#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::search {

// Text as the search compares it, the index, its folded copy and the typed
// words alike: compatibility forms as plain letters (the ligature ﬁ as fi),
// case folded (ß as ss), accents removed, so "Müller", "MULLER" and "muller"
// are one word; each Han or kana character a word of its own. The index's
// tokenizer gets the text folded and only splits it into words.
std::string fold(std::string_view text);
// The same into `out` (its room reused when folding many texts).
void fold(std::string_view text, std::string& out);

// Like fold(), and for every byte of the result the offset of the character
// in `text` it came from (plus one entry for the end), to mark a match found
// in the folded text in the original.
std::string fold(std::string_view text, std::vector<std::size_t>& origin);

// Whether a character counts as part of a word, as the index's tokenizer has
// it: letters, numbers, marks and private use.
bool isWordCharacter(std::uint32_t c);

// What a query reads of what was typed, at most: the rest (a pasted text)
// is cut off, and the page says so.
constexpr std::size_t kMaxQueryCharacters = 256;
constexpr std::size_t kMaxQueryTerms = 32;

// What the user typed, taken apart. Nothing typed is ever syntax: every word
// is matched as written; a word typed twice counts once.
struct Query {
    // Folded words with at least one word character, in typed order.
    std::vector<std::string> words;
    // Folded words of symbols alone (emoji, "->"), matched as typed within the text.
    std::vector<std::string> symbols;
    // "from:anna" narrows to senders whose name has a word starting so;
    // "in:sommerfest" to chats whose name holds the text.
    std::string from;
    std::string in;
    // Whether the typed text was longer than the bounds above.
    bool cut = false;

    bool empty() const { return words.empty() && symbols.empty() && from.empty(); }
};

Query parse(std::string_view typed);

// The index's match expression: every word a quoted prefix phrase, "from:" on
// the sender column. Empty when the index cannot narrow the query.
std::string matchExpression(const Query& query);

// How a folded word occurs in folded text: not at all, only inside a word
// (the tail of a compound), or at the start of a word.
enum class Occurrence { none, inside, wordStart };
Occurrence occurrence(std::string_view foldedText, std::string_view foldedWord);

// Words of this many word characters and more also match inside compounds.
constexpr int kCompoundMinimum = 4;
int wordCharacters(std::string_view folded);

// A short piece of `text` around the first of `words` it holds, with every
// occurrence of them wrapped in \x01 … \x02, and "…" where it was cut.
std::string snippet(std::string_view text, const std::vector<std::string>& words, int contextCharacters = 40);

}  // namespace korvel::search
