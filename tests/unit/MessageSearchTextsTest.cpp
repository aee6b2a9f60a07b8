// What the search page says: how far back it searched, in the interface's
// language with the locale's CLDR date, snippets as safe markup, and where
// a query was cut.
#include <gtest/gtest.h>

#include <chrono>

#include "Core/Clock.h"
#include "Localization/AppLocalizations.h"
#include "Store/SearchText.h"
#include "ViewControllers/MessageSearchViewController.h"

namespace korvel {
namespace {

// Noon keeps the calendar day the same in local time for zones less than twelve hours from UTC.
std::int64_t noonUtc(int year, int month, int day) {
    GDateTime* date = g_date_time_new_utc(year, month, day, 12, 0, 0);
    std::int64_t seconds = g_date_time_to_unix(date);
    g_date_time_unref(date);
    return seconds;
}

TEST(MessageSearchTextsTest, ReachIsSaidInTheInterfaceLanguageWithTheLocalesDate) {
    // The fixed date makes 2026 the current year, so 3 March 2026 is shown without a year and 3
    // March 2025 with one.
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(noonUtc(2026, 6, 1))));
    const std::int64_t march3 = noonUtc(2026, 3, 3);
    EXPECT_EQ(MessageSearchViewController::reachText(march3, "de", "de_DE"),
              "Alle Nachrichten seit 3. März durchsucht");
    // The language picks the sentence and the locale the date: both English cases share their
    // words but differ in the order of day and month.
    EXPECT_EQ(MessageSearchViewController::reachText(march3, "en", "en_GB"), "Searched all messages since 3 March");
    EXPECT_EQ(MessageSearchViewController::reachText(march3, "en", "en_US"), "Searched all messages since March 3");
    // Another year names it.
    EXPECT_EQ(MessageSearchViewController::reachText(noonUtc(2025, 3, 3), "de", "de_DE"),
              "Alle Nachrichten seit 3. März 2025 durchsucht");
    Clock::setNowForTesting(std::nullopt);
}

TEST(MessageSearchTextsTest, UntilTheReachIsEveryChatsItSaysInHowManyOfThem) {
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(noonUtc(2026, 6, 1))));
    const std::int64_t march3 = noonUtc(2026, 3, 3);
    struct Case {
        SearchReach reach;
        const char* language;
        const char* locale;
        const char* said;
    };
    const Case cases[] = {
        {{march3, 19, 313, true}, "en", "en_US", "Searched all messages since March 3, in 19 of 313 chats"},
        {{march3, 19, 313, true}, "de", "de_DE", "Alle Nachrichten seit 3. März in 19 von 313 Chats durchsucht"},
        // The chat list not read to its end yet: there may be more.
        {{march3, 19, 20, false}, "en", "en_GB", "Searched all messages since 3 March, in 19 of at least 20 chats"},
        {{march3, 20, 20, false},
         "de",
         "de_DE",
         "Alle Nachrichten seit 3. März in 20 von mindestens 20 Chats durchsucht"},
        {{march3, 313, 313, true}, "en", "en_US", "Searched all messages since March 3"},
        {{std::nullopt, 0, 313, true}, "en", "en_US", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageSearchViewController::reachText(c.reach, c.language, c.locale), c.said) << c.said;
    Clock::setNowForTesting(std::nullopt);
}

TEST(MessageSearchTextsTest, SnippetsBecomeEscapedMarkupWithPairedMarks) {
    // An opening mark left without its partner is closed at the end of the text, and a closing
    // mark that has no opening one is dropped, so the tags always balance.
    EXPECT_EQ(MessageSearchViewController::snippetMarkup("a <b> \x01Straße\x02 & \x02x\x01y"),
              "a &lt;b&gt; <b>Straße</b> &amp; x<b>y</b>");
    // The literal is split after \x01 because the B of "Büro" is a hex digit and would be read as
    // part of the escape. In a plain sentence the marks disappear without leaving tags.
    EXPECT_EQ(MessageSearchViewController::sentence("Sommerfest", "Anna Groß", "3. März",
                                                    "im \x01"
                                                    "Büro\x02"),
              "Sommerfest, Anna Groß, 3. März: im Büro");
}

TEST(MessageSearchTextsTest, ACutQueryIsSaidWithTheBoundsInEitherLanguage) {
    for (const char* language : {"en", "de"}) {
        const std::string said(lookupAppLocalizations(language)->text(Txt::searchQueryCut));
        EXPECT_NE(said.find(std::to_string(search::kMaxQueryCharacters)), std::string::npos) << language;
        EXPECT_NE(said.find(std::to_string(search::kMaxQueryTerms)), std::string::npos) << language;
    }
}

}  // namespace
}  // namespace korvel
