#include <gtest/gtest.h>

#include "Platform/UrlOpener.h"
#include "Views/MessageText.h"

using namespace korvel;

namespace {

// Links are put in square brackets and the other parts are joined unchanged, so a comparison shows
// where each link begins and ends and also that no text was lost.
std::string links(const std::string& text) {
    std::string out;
    for (const auto& p : splitLinks(text)) out += p.isLink ? "[" + p.text + "]" : p.text;
    return out;
}

TEST(MessageText, LinkDetection) {
    struct Case {
        const char* text;
        const char* marked;
    } cases[] = {
        {"See https://example.com/a.", "See [https://example.com/a]."},
        {"go to www.example.org, then", "go to [www.example.org], then"},
        {"WWW.Example.org!", "[WWW.Example.org]!"},
        {"http://ab", "http://ab"},      // two characters after "://": no link
        {"http://abc", "[http://abc]"},  // three: a link
        {"x://abc", "x://abc"},          // a scheme the opener refuses is no link
        {"ftp://files.example.org/a", "ftp://files.example.org/a"},
        {"https:///a", "https:///a"},  // the first may not be "/"
        {"a http://h/x?y=1 b ftp://f", "a [http://h/x?y=1] b ftp://f"},
        {"a\nhttp://h/x b", "a\n[http://h/x] b"},
        {"http://a\nbc", "[http://a\nbc]"},  // the second character may be a line break
        {"Grüße https://ä.de/ü?", "Grüße [https://ä.de/ü]?"},
        {"no links here", "no links here"},
        // A link starts at its scheme; a closing parenthesis without its
        // opening one ends it.
        {"(see:http://h/x)", "(see:[http://h/x])"},
        {"(https://example.com/paren)", "([https://example.com/paren])"},
        {"https://en.example.org/wiki/Foo_(bar)", "[https://en.example.org/wiki/Foo_(bar)]"},
        {"(see https://en.example.org/wiki/Foo_(bar))", "(see [https://en.example.org/wiki/Foo_(bar)])"},
        {"(https://x.org/a.)", "([https://x.org/a].)"},
        {"(www.example.org)", "([www.example.org])"},
        {"word(HTTPS://X.ORG/A)", "word([HTTPS://X.ORG/A])"},
        {"(https://ab)", "(https://ab)"},  // too short once the parenthesis is off
        {"((http://x.org/a))", "(([http://x.org/a]))"},
        {"[https://example.com/sq]", "[[https://example.com/sq]]"},
        {"{https://example.com/c}.", "{[https://example.com/c]}."},
        {"[see https://x.org/w_(b)]", "[see [https://x.org/w_(b)]]"},
        // "www." may start inside a word.
        {"abcwww.x.de.", "abc[www.x.de]."},
        {"http://a/b.,!http://c/d", "[http://a/b.,!http://c/d]"},
        {"http://a/b?! www.c.de", "[http://a/b]?! [www.c.de]"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(links(c.text), c.marked) << c.text;
        // Whatever is drawn as a link opens.
        for (const auto& p : splitLinks(c.text)) {
            if (p.isLink) {
                EXPECT_TRUE(isOpenableUrl(linkTarget(p.text))) << c.text;
            }
        }
    }
    EXPECT_EQ(linkTarget("www.example.org"), "https://www.example.org");
    EXPECT_EQ(linkTarget("https://x.org"), "https://x.org");
}

TEST(MessageText, QuotesCollapseByCodePoints) {
    const std::string ascii(100, 'a');
    const std::string first80(80, 'a');
    EXPECT_EQ(collapsedQuote(ascii), first80 + "...");
    // Exactly 80 characters are still shown whole; the dots appear only above that.
    EXPECT_EQ(collapsedQuote(first80), first80);
    // Length and cut are measured differently. The 100 UTF-16 code units exceed 80, so the quote
    // counts as long, but the cut takes up to 80 code points and there are only 50. All of them
    // stay, with the dots added.
    std::string emoji;
    for (int i = 0; i < 50; ++i) emoji += "😀";  // 100 code units, 50 code points
    EXPECT_EQ(collapsedQuote(emoji), emoji + "...");
    // The count is in code points, not bytes, so "é" and the emoji are each one and are never
    // split.
    EXPECT_EQ(runeSubstring("aé😀b", 3), "aé😀");
}

TEST(MessageText, ReactionChips) {
    MessageManager::ReactionMap reactions;
    int id = 0;
    for (const char* e : {"👍", "😀", "👍", "🎉", "❤️", "😮", "😢"})
        reactions.emplace_back(++id,
                               std::make_shared<Message>(nlohmann::json{{"id", id}, {"text", e}, {"replyToID", 1}}));
    auto chips = reactionChips(reactions);
    ASSERT_EQ(chips.size(), 5u);
    EXPECT_EQ(chipLabel(chips[0]), "👍 2");
    EXPECT_EQ(chipLabel(chips[1]), "😀");
    EXPECT_EQ(chips[4].first, "😮");
}

TEST(MessageText, ImageGridGeometry) {
    // n → rows of width/height, as the bubble lays them out.
    const std::vector<std::vector<std::pair<double, int>>> expected = {
        {{0.995, 220}},
        {{0.545, 160}, {0.45, 160}},
        {{0.995, 220}, {0.545, 120}, {0.45, 120}},
        {{0.545, 160}, {0.45, 160}, {0.45, 120}, {0.545, 120}},
        {{0.545, 160}, {0.45, 160}, {0.395, 120}, {0.3, 120}, {0.3, 120}},
        {{0.545, 160}, {0.45, 160}, {0.45, 120}, {0.545, 120}, {0.545, 120}, {0.45, 120}},
        {{0.545, 160}, {0.45, 160}, {0.395, 120}, {0.3, 120}, {0.3, 120}, {0.45, 120}, {0.545, 120}},
        {{0.545, 160}, {0.45, 160}, {0.395, 120}, {0.3, 120}, {0.3, 120}, {0.3, 120}, {0.3, 120}, {0.395, 120}},
        {{0.545, 160},
         {0.45, 160},
         {0.395, 120},
         {0.3, 120},
         {0.3, 120},
         {0.45, 120},
         {0.545, 120},
         {0.545, 120},
         {0.45, 120}},
    };
    for (int n = 1; n <= 9; ++n)
        for (int i = 0; i < n; ++i) {
            EXPECT_DOUBLE_EQ(imageWidthFactor(i, n), expected[n - 1][i].first) << n << "/" << i;
            EXPECT_EQ(imageHeight(i, n), expected[n - 1][i].second) << n << "/" << i;
        }
}

}  // namespace
