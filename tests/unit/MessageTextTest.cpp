#include <gtest/gtest.h>

#include "Views/MessageText.h"

using namespace korvel;

namespace {

TEST(MessageText, QuotesCollapseByCodePoints) {
    const std::string ascii(100, 'a');
    const std::string first80(80, 'a');
    EXPECT_EQ(collapsedQuote(ascii), first80 + "...");
    EXPECT_EQ(collapsedQuote(first80), first80);
    std::string emoji;
    for (int i = 0; i < 50; ++i) emoji += "😀";  // 100 code units, 50 code points
    EXPECT_EQ(collapsedQuote(emoji), emoji + "...");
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
