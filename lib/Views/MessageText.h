#pragma once

// The text logic of message bubbles: links in message texts, collapsed quotes,
// reaction chips and the image grid's geometry.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EntityManagers/MessageManager.h"

namespace korvel {

// One piece of a message text: plain, or a link to open.
struct TextPiece {
    std::string text;
    bool isLink = false;
};

// Splits a text into plain and link pieces: links start at "scheme://" or
// "www." and end before trailing punctuation.
std::vector<TextPiece> splitLinks(const std::string& text);

// The address to open for a link as found in a text: a "www." link gets https.
std::string linkTarget(const std::string& link);

// The first `count` Unicode code points of a text.
std::string runeSubstring(const std::string& text, std::size_t count);

// A quote longer than 80 UTF-16 code units, collapsed to 80 code points + "...".
std::string collapsedQuote(const std::string& text);
bool quoteCollapses(const std::string& text);

// Reaction chips: emoji and count, most frequent first, at most five.
std::vector<std::pair<std::string, int>> reactionChips(const MessageManager::ReactionMap& reactions);
std::string chipLabel(const std::pair<std::string, int>& chip);

// Image grid: a cell's width as a fraction of the bubble and its height.
double imageWidthFactor(int index, int count);
int imageHeight(int index, int count);

}  // namespace korvel
