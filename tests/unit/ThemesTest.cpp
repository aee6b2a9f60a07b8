/*
 * Checks the two themes, KorvelClassic and KorvelDark, through the sizes, text styles, colours and
 * toolkit data they return. Scaling reaches them through the SettingsManager singleton: scaleTo
 * stores a percentage and refreshes the factor, and later size and font lookups come back
 * multiplied and rounded to whole numbers. The singleton is shared state, so the fixture resets it
 * around each test. Colours are written as 0xAARRGGBB.
 */
#include <gtest/gtest.h>

#include <string>

#include "Service/SettingsManager.h"
#include "Themes/KorvelClassic.h"
#include "Themes/KorvelDark.h"

namespace korvel {
namespace {

class ThemesTest : public testing::Test {
protected:
    // Resetting first guards against settings left by an earlier test in the same process.
    // Resetting again in TearDown keeps a scale such as 120 from reaching tests that do not use
    // this fixture.
    void SetUp() override { SettingsManager::instance().resetForTesting(); }
    void TearDown() override { SettingsManager::instance().resetForTesting(); }

    // The setting is written before the update so that the factor is worked out from the new
    // percentage. The parameter is text, which lets a test pass input that is not a number.
    static void scaleTo(const std::string& percent) {
        auto& settings = SettingsManager::instance();
        settings.setValue("uiScaling", percent);
        settings.updateUIScalingFactor();
    }

    // GoogleTest builds a new fixture object for each test, so both themes exist before SetUp and
    // before scaleTo runs. The tests still expect scaled results, so a theme has to apply the
    // factor at lookup time, not keep one from its construction.
    KorvelClassic classic;
    KorvelDark dark;
};

TEST_F(ThemesTest, MemberNamesFollowDeclarationOrder) {
    EXPECT_EQ(toString(Sizes::tiny), "Sizes.tiny");
    EXPECT_EQ(toString(Sizes::titleBar), "Sizes.titleBar");
    EXPECT_EQ(toString(TextStyles::listMain), "TextStyles.listMain");
    EXPECT_EQ(toString(TextStyles::chatMessageSpecialAction), "TextStyles.chatMessageSpecialAction");
    EXPECT_EQ(toString(TextStyles::chip), "TextStyles.chip");
    EXPECT_EQ(toString(Elements::chatBoxBorder), "Elements.chatBoxBorder");
    EXPECT_EQ(toString(Elements::floatingActionButton), "Elements.floatingActionButton");
}

TEST_F(ThemesTest, ScaledSizesRoundHalvesAwayFromZero) {
    struct Case {
        const char* percent;
        double value;
        double expected;
    };
    // 15 at 110 percent is 16.5 and becomes 17; -15 gives -16.5 and becomes -17, where rounding
    // halves upwards would give -16. 5 at 90 percent is 4.5 and becomes 5, where rounding to even
    // would give 4. 13 at 80 percent is 10.4, not a half, and goes down to 10.
    const Case cases[] = {
        {"100", 15, 15}, {"110", 15, 17}, {"80", 13, 10},    {"110", 5, 6},
        {"90", 5, 5},    {"90", 15, 14},  {"110", -15, -17},
    };
    for (const auto& c : cases) {
        scaleTo(c.percent);
        EXPECT_EQ(classic.scaledSize(c.value), c.expected) << c.percent << "% of " << c.value;
        EXPECT_EQ(dark.scaledSize(c.value), c.expected) << c.percent << "% of " << c.value;
    }
}

TEST_F(ThemesTest, EveryTableValuePassesThroughTheScaling) {
    // At 100 percent a lookup that skipped the scaling would still pass, so this half only fixes
    // the base values; the 110 percent half shows that each kind of lookup is scaled.
    scaleTo("100");
    EXPECT_EQ(classic.getTextPadding(Sizes::medium), 16);
    EXPECT_EQ(classic.getBoxPadding(Sizes::titleBar), 10);
    EXPECT_EQ(classic.getElementSize(Elements::listItemRow), 69);
    EXPECT_EQ(classic.getStyle(TextStyles::listMain).fontSize, 15);

    scaleTo("110");
    EXPECT_EQ(classic.getTextPadding(Sizes::medium), 18);               // 17.6
    EXPECT_EQ(dark.getBoxPadding(Sizes::large), 13);                    // 13.2
    EXPECT_EQ(classic.getElementSize(Elements::listItemRow), 76);       // 75.9
    EXPECT_EQ(dark.getStyle(TextStyles::listMain).fontSize, 17);        // 16.5
    EXPECT_EQ(classic.getStyle(TextStyles::listMain).lineHeight, 1.2);  // a multiplier, not scaled
}

TEST_F(ThemesTest, ScalingPercentOutsideEightyToHundredTwentyIsIgnored) {
    struct Case {
        const char* percent;
        double factor;
    };
    // The rejected inputs come first, while the factor is still the 1.0 left by the reset. There
    // is no reset between rows, so the order matters when adding one.
    const Case cases[] = {{"79", 1.0}, {"121", 1.0}, {"abc", 1.0}, {"", 1.0}, {"80", 0.8}, {"120", 1.2}};
    for (const auto& c : cases) {
        scaleTo(c.percent);
        EXPECT_DOUBLE_EQ(SettingsManager::instance().uiScalingFactor(), c.factor) << c.percent;
    }
}

TEST_F(ThemesTest, PlaceholderColourFollowsUtf16Length) {
    struct Case {
        const char* text;
        Argb expected;
    };
    // The expected colour repeats every five code units: lengths 0 and 5 share one colour, and so
    // do 2 and 7.
    const Case cases[] = {
        {"", 0xFF218C74},
        {"abcdefg", 0xFF84817A},
        {"abcde", 0xFF218C74},
        {"\U0001F600", 0xFF84817A},   // outside the BMP: two code units
        {"\u00E4", 0xFFB33939},       // two UTF-8 bytes, one code unit
        {"a\U0001F600", 0xFF474787},  // three code units
        {"Anna", 0xFFCD6133},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classic.getListImageColor(c.text), c.expected) << c.text;
        EXPECT_EQ(dark.getListImageColor(c.text), c.expected) << c.text;
    }
}

TEST_F(ThemesTest, StyleRecordsAreFreshCopies) {
    TextStyle first = classic.getStyle(TextStyles::listMain);
    first.fontSize = 99;
    first.color = 0;
    EXPECT_EQ(first.fontSize, 99);
    // The second lookup must show the theme's own values, not the 99 and the zero colour written
    // into the first record.
    TextStyle second = classic.getStyle(TextStyles::listMain);
    EXPECT_EQ(second.fontSize, 15);
    EXPECT_EQ(second.fontWeight, 700);
    EXPECT_FALSE(second.italic);
    EXPECT_EQ(second.color, 0xFF000000u);
}

TEST_F(ThemesTest, StylesCarryWeightSlantAndEachThemesColour) {
    TextStyle special = dark.getStyle(TextStyles::listSubSpecialAction);
    EXPECT_TRUE(special.italic);
    EXPECT_EQ(special.fontWeight, 400);
    EXPECT_EQ(special.color, 0xC8B9BEC4u);
    EXPECT_EQ(classic.getStyle(TextStyles::listSubSpecialAction).color, 0xFF777777u);
    EXPECT_FALSE(classic.getStyle(TextStyles::chatMessageSpecialAction).italic);
    EXPECT_EQ(classic.getStyle(TextStyles::listImage).lineHeight, 1.05);
    EXPECT_EQ(dark.getTextColor(TextStyles::chatMessageLink), 0xFFE7C4A2u);
}

TEST_F(ThemesTest, BadgeTextContrastsWithTheBadge) {
    EXPECT_EQ(dark.getStyle(TextStyles::listBadge).color, 0xFF000000u);
    EXPECT_EQ(dark.palette().badgeColor, 0xFFFFA456u);
    EXPECT_EQ(classic.getStyle(TextStyles::listBadge).color, 0xFFFFFFFFu);
    EXPECT_EQ(classic.palette().badgeColor, 0xFF09AEB2u);
}

TEST_F(ThemesTest, ToolkitThemeDataDiffersByTheme) {
    ThemeData light = classic.themeData();
    EXPECT_EQ(light.colorScheme, Brightness::light);
    EXPECT_EQ(light.primary, brandColor);
    EXPECT_EQ(light.appBarBackground, brandColor);
    EXPECT_EQ(light.appBarForeground, 0xFFFFFFFFu);
    // The slider thumb is optional, and the classic theme leaves it unset.
    EXPECT_FALSE(light.sliderThumb.has_value());

    ThemeData night = dark.themeData();
    EXPECT_EQ(night.colorScheme, Brightness::dark);
    // The same colour as the dark theme's chat link text.
    EXPECT_EQ(night.primary, 0xFFE7C4A2u);
    EXPECT_EQ(night.pageBackground, 0xFF0E2028u);
    EXPECT_EQ(night.sliderActiveTrack, 0xEECCCCCCu);
    EXPECT_EQ(night.switchThumbOn, 0xFFFCFCFCu);
    EXPECT_EQ(night.switchThumbOff, 0xFFAAAAAAu);
}

}  // namespace
}  // namespace korvel
