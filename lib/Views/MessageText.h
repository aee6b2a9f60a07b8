#pragma once

// The text logic of message bubbles: collapsed quotes, reaction chips and the
// image grid's geometry. Links in texts are TextWithLinks' part.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EntityManagers/MessageManager.h"

namespace korvel {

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
