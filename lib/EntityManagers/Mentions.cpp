#include "EntityManagers/Mentions.h"

#include <glib.h>

#include <utility>

#include "Core/Utf8.h"
#include "Store/SearchText.h"

namespace korvel {

namespace {

// The folded text's words, in order.
std::vector<std::string> foldedWords(std::string_view text) {
    const std::string folded = search::fold(text);
    std::vector<std::string> words;
    std::string word;
    for (const char* p = folded.c_str(); *p; p = utf8Next(p)) {
        const char* next = utf8Next(p);
        if (search::isWordCharacter(g_utf8_get_char(p)))
            word.append(p, next);
        else if (!word.empty())
            words.push_back(std::exchange(word, {}));
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

MentionTerms::MentionTerms(std::string_view firstName, std::string_view fullName, std::string_view keywords) {
    auto add = [this](std::string_view term) {
        std::vector<std::string> words = foldedWords(term);
        if (words.empty()) return;
        for (const auto& known : terms_)
            if (known == words) return;
        terms_.push_back(std::move(words));
    };
    add(firstName);
    add(fullName);
    while (!keywords.empty()) {
        const std::size_t comma = keywords.find(',');
        add(keywords.substr(0, comma));
        keywords = comma == std::string_view::npos ? std::string_view() : keywords.substr(comma + 1);
    }
}

bool MentionTerms::foundIn(std::string_view text) const {
    if (terms_.empty() || text.empty()) return false;
    const std::vector<std::string> words = foldedWords(text);
    for (const auto& term : terms_)
        for (std::size_t at = 0; at + term.size() <= words.size(); ++at) {
            std::size_t i = 0;
            while (i < term.size() && words[at + i] == term[i]) ++i;
            if (i == term.size()) return true;
        }
    return false;
}

bool isMention(const Message& message, std::int64_t ownUserId, const MentionTerms& terms) {
    if (message.senderID == ownUserId || message.isDeleted() || message.replyToID.value_or(0) > 0) return false;
    if (message.quotedMessage && message.quotedMessage->senderID == ownUserId) return true;
    return terms.foundIn(message.text);
}

}  // namespace korvel
