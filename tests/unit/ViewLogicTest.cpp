// The pure parts of the screens: avatar initials, link detection, the choice
// of interface language and the theme's style sheet.
#include <gtest/gtest.h>

#include "Service/SettingsManager.h"
#include "Themes/KorvelClassic.h"
#include "Themes/KorvelDark.h"
#include "Themes/ThemeCss.h"
#include "Views/Initials.h"
#include "Views/TextWithLinks.h"
#include "Views/UiTexts.h"

using namespace korvel;

TEST(InitialsTest, Table) {
    // At most two words count, and a hyphen does not split a word. Leading symbols are passed
    // over, so "#1" yields 1. Blank or symbol-only text gives an empty result, while an empty
    // string gives "-". Upper-casing can lengthen the text: "ßen" becomes SS from a single letter.
    const std::pair<const char*, const char*> cases[] = {
        {"anna maria schmidt", "AM"},
        {"Ölwerk", "Ö"},
        {"#1 Team", "1T"},
        {"   ", ""},
        {"!?#", ""},
        {"", "-"},
        {"  jonas\t\nweber  ", "JW"},
        {"𝒜lpha beta", "𝒜B"},  // a letter outside the Basic Multilingual Plane stays whole
        {"straße", "S"},
        {"ßen", "SS"},
        {"Team-Vertrieb Nord", "TN"},
        {"李 小龍", "李小"},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(initials(text), expected) << text;
}

TEST(TextWithLinksTest, SpansAreTheMessageTextLinks) {
    // The pieces of the shared link detection, as the label marks them up.
    const auto spans = TextWithLinks::_createSpans("See https://example.com/a. <b>&amp;</b>");
    // An assertion that stops the test, because the lines below index into spans and would read
    // past the end of a shorter result.
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[1].text, "https://example.com/a");
    EXPECT_TRUE(spans[1].link);
    // The full stop after the address belongs to the plain text, and markup characters come
    // through unchanged at this stage.
    EXPECT_EQ(spans[2].text, ". <b>&amp;</b>");
    EXPECT_TRUE(TextWithLinks::_createSpans("").empty());
    // A bare www address gains an https scheme; text that already has a scheme is returned as it
    // is.
    EXPECT_EQ(TextWithLinks::linkTarget("www.example.org"), "https://www.example.org");
    EXPECT_EQ(TextWithLinks::linkTarget("javascript:alert(1)"), "javascript:alert(1)");  // refused when opened
}

TEST(InterfaceLanguageTest, FirstEnglishOrGermanPreferredLocaleWins) {
    using V = std::vector<std::string>;
    EXPECT_EQ(chooseInterfaceLanguage(V{"de_AT.UTF-8", "de_AT", "de", "C"}), "de");
    EXPECT_EQ(chooseInterfaceLanguage(V{"fr_FR.UTF-8", "fr", "C"}), "en");
    // The order of the list decides: French is skipped as unsupported, then German wins over the
    // English entry behind it. With no match at all, the result is English.
    EXPECT_EQ(chooseInterfaceLanguage(V{"fr_FR", "de_DE", "en_US"}), "de");
    EXPECT_EQ(chooseInterfaceLanguage(V{"C"}), "en");
    EXPECT_EQ(chooseInterfaceLanguage(V{}), "en");
    EXPECT_EQ(chooseInterfaceLanguage(V{"iw_IL", "en_GB"}), "en");
}

TEST(ThemeCssTest, StylesAreScaledAndColoured) {
    // This test has no fixture, so it resets the shared settings itself, here and at the end. The
    // checks between are EXPECT macros, which carry on after a failure, so the final reset is
    // still reached.
    SettingsManager::instance().resetForTesting();
    KorvelClassic classic;
    std::string css = themeCss(classic);
    EXPECT_NE(css.find(".ts-listMain { font-size: 15px; font-weight: 700; font-style: normal; color: rgba(0,0,0,1); }"),
              std::string::npos);
    EXPECT_NE(css.find(".ts-listSubSpecialAction { font-size: 14px; font-weight: 400; font-style: italic;"),
              std::string::npos);
    // The alpha byte comes first in the number but last in CSS, as a fraction: 0xC8 is 200, and
    // 200 / 255 is 0.784.
    EXPECT_EQ(cssColor(0xC8B9BEC4), "rgba(185,190,196,0.784)");

    SettingsManager::instance().setValue("uiScaling", "120");
    SettingsManager::instance().updateUIScalingFactor();
    KorvelDark dark;
    // The style sheet is a plain string, so it has to be generated again after a scale change; the
    // 15px of listMain becomes 15 * 1.2 = 18px.
    css = themeCss(dark);
    EXPECT_NE(css.find(".ts-listMain { font-size: 18px;"), std::string::npos);
    EXPECT_NE(
        css.find(".ts-listBadge { font-size: 12px; font-weight: 400; font-style: normal; color: rgba(0,0,0,1); }"),
        std::string::npos);
    EXPECT_NE(css.find(".appbar { background-color: rgba(24,44,56,1);"), std::string::npos);
    SettingsManager::instance().resetForTesting();
}
