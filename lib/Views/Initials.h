#pragma once

#include <string>
#include <string_view>

namespace korvel {

// The letters of a placeholder avatar: "-" for an empty text; otherwise the
// first character of the first one or two words, upper-cased, after dropping
// everything that is neither a letter, a decimal digit nor white space
// ("anna maria schmidt" → "AM", "#1 Team" → "1T", "!!" → "").
std::string initials(std::string_view text);

}  // namespace korvel
