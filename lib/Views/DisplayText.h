#pragma once

// Text from other users as it is put on screen: names without direction
// controls, long messages collapsed, and long unbroken runs given places to
// wrap. All of it is for display only; the stored text stays as it came.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Core/PlainText.h"
#include "Views/MessageText.h"

namespace korvel {

// A message is shown collapsed to up to kShownChars code points, kShownLines
// lines or kShownBytes bytes when it is longer than a fifth more of any of them.
// Bytes bound texts of long clusters (emoji sequences, stacked marks), whose
// layout costs by the glyph rather than by the code point.
inline constexpr std::size_t kShownChars = 500;
inline constexpr std::size_t kShownLines = 10;
inline constexpr std::size_t kShownBytes = 2000;
inline constexpr std::size_t kCollapseChars = kShownChars + kShownChars / 5;
inline constexpr std::size_t kCollapseLines = kShownLines + kShownLines / 5;

// Where a long text is cut for its collapsed form (a byte offset), or nothing
// when it is shown whole. The cut falls between grapheme clusters and never
// inside a link, except a link the text starts with (then shown as plain text).
// Reads only the beginning of the text, whatever its length.
std::optional<std::size_t> collapseCut(const std::string& text);

// The pieces of `text` before `cut`: links wholly before it stay links, a link
// the cut runs through becomes plain text (it would open a wrong address).
// Looks at nothing after the cut.
std::vector<TextPiece> collapsedPieces(const std::string& text, std::size_t cut);

// Each "Show more" adds up to kMoreChars code points, kMoreLines lines or
// kMoreBytes bytes (a rest of up to a fifth more comes along): a step costs the
// window what a collapsed message does, however long the text.
inline constexpr std::size_t kMoreChars = 2000;
inline constexpr std::size_t kMoreLines = 40;
inline constexpr std::size_t kMoreBytes = 2000;

// Where the part of `text` shown after `from` ends (a byte offset), or nothing
// when the rest fits in one step. The cut falls between grapheme clusters and
// before a link it would run through, unless the link starts at `from`.
std::optional<std::size_t> moreCut(const std::string& text, std::size_t from);

// The pieces of text[from, to): links wholly inside stay links; a word cut by
// either end (part of a link, maybe) is plain text. Looks at nothing outside.
std::vector<TextPiece> piecesBetween(const std::string& text, std::size_t from, std::size_t to);

// Inserts a zero-width space after every kRunBreak grapheme clusters of a run
// without spaces: a label measures such a text in linear time, where one long
// word costs time quadratic in its length.
inline constexpr std::size_t kRunBreak = 24;
std::string withBreakOpportunities(const std::string& text);
// The text without zero-width spaces (what a selection copies).
std::string withoutBreakOpportunities(const std::string& text);

}  // namespace korvel
