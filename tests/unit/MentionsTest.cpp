// What a quieted chat still alerts for: quotes of the user's messages, their
// names and their words, whole words only, case and accents aside.
#include <gtest/gtest.h>

#include "EntityManagers/Mentions.h"

using namespace korvel;

namespace {

constexpr std::int64_t kMe = 7;

Message message(const std::string& text, std::int64_t sender = 3, std::int64_t quotedSender = 0) {
    nlohmann::json j = {{"id", 100}, {"senderID", sender}, {"text", text}};
    if (quotedSender) j["quotedMessage"] = {{"id", 90}, {"senderID", quotedSender}, {"text", "earlier"}};
    return Message(j);
}

}  // namespace

TEST(Mentions, AMessageConcernsTheUserByQuoteNameOrWord) {
    const MentionTerms terms("Jürgen", "Jürgen Weiß", "Release, Straße ,Q3-Plan,, ");
    struct Case {
        const char* what;
        Message message;
        bool mention;
    } cases[] = {
        {"quote of mine", message("agreed", 3, kMe), true},
        {"quote of another's", message("agreed", 3, 4), false},
        {"first name", message("Hi Jürgen, a minute?"), true},
        {"first name in capitals", message("JÜRGEN!"), true},
        {"first name without its umlaut", message("jurgen look"), true},
        {"full name", message("ask jürgen weiss about it"), true},
        {"surname alone", message("Frau Weiß kommt"), false},
        {"keyword in another case", message("the RELEASE is out"), true},
        {"keyword with ß written ss", message("an der Strasse"), true},
        {"keyword of two words", message("see q3 plan"), true},
        {"name inside another word", message("Jürgensen called"), false},
        {"keyword inside another word", message("prereleases"), false},
        {"keyword as a word's start", message("Straßenbahn"), false},
        {"none of them", message("lunch at noon?"), false},
        {"my own message", message("Jürgen here", kMe), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isMention(c.message, kMe, terms), c.mention) << c.what;
}

TEST(Mentions, AFullNameIsItsWordsInTurnAndEmptyTermsOrReactionsFindNothing) {
    const MentionTerms fullName("", "Jürgen Weiß", "");
    EXPECT_TRUE(fullName.foundIn("Herr JURGEN  WEISS, bitte"));
    EXPECT_FALSE(fullName.foundIn("Jürgen allein"));
    EXPECT_TRUE(MentionTerms("", "", " , ,").empty());
    EXPECT_FALSE(isMention(message("Jürgen"), kMe, MentionTerms()));
    Message reaction = message("Jürgen");
    reaction.replyToID = 90;
    EXPECT_FALSE(isMention(reaction, kMe, MentionTerms("Jürgen", "", "")));
}
