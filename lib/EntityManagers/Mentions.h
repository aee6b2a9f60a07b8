#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Entities/Message.h"

namespace korvel {

// What counts as addressed to the user in a chat they quieted: their first
// name, their full name, the words they asked to be alerted for. Each term is
// a run of folded words (the search's folding: case, accents and ß aside) and
// matches whole words only, so "Anna" is not found in "Annahme".
class MentionTerms {
public:
    MentionTerms() = default;
    // `keywords` as typed in the setting, separated by commas.
    MentionTerms(std::string_view firstName, std::string_view fullName, std::string_view keywords);

    bool empty() const { return terms_.empty(); }
    bool foundIn(std::string_view text) const;

private:
    std::vector<std::vector<std::string>> terms_;
};

// Whether a new message concerns the user: it quotes one of their messages or
// names them (MentionTerms). Their own messages and reactions never do.
bool isMention(const Message& message, std::int64_t ownUserId, const MentionTerms& terms);

}  // namespace korvel
