/*
 * Splits a text into words by Unicode properties and upper-cases the first code point of up to two
 * of them.
 */
#include "Views/Initials.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

namespace korvel {

namespace {
bool kept(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER ||
           u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// The root locale keeps the result independent of the user's settings, so "i" gives "I" under
// Turkish ones too. One character may become two, as "ß" gives "SS".
std::string upperFirst(const icu::UnicodeString& word) {
    icu::UnicodeString first(word.char32At(0));
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    return out;
}
}  // namespace

std::string initials(std::string_view text) {
    if (text.empty()) return "-";
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    std::vector<icu::UnicodeString> words;
    icu::UnicodeString word;
    for (int32_t i = 0; i < source.length();) {
        UChar32 c = source.char32At(i);
        // Characters outside the basic plane take two UTF-16 units.
        i += U16_LENGTH(c);
        // A dropped character does not end a word: "anna-maria" becomes "annamaria" and gives "A".
        if (!kept(c)) continue;
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (!word.isEmpty()) words.push_back(word);
            word.remove();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) words.push_back(word);
    if (words.empty()) return "";
    if (words.size() == 1) return upperFirst(words[0]);
    return upperFirst(words[0]) + upperFirst(words[1]);
}

}  // namespace korvel
