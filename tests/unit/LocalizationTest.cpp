// The text tables and the short dates, on ICU's real CLDR data. Times are
// built in local time, so the cases hold in any time zone.
#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Entities/Event.h"
#include "Localization/AppLocalizations.h"
#include "Localization/DateFormatter.h"
#include "Localization/StoreRebuiltText.h"
#include "Localization/SystemLocale.h"

namespace korvel {
namespace {

// Months count from 1. GLib returns null for a date or time that doesn't exist, so callers must
// pass valid ones.
DateTime local(int year, int month, int day, int hour, int minute) {
    GDateTime* t = g_date_time_new_local(year, month, day, hour, minute, 0);
    DateTime result = DateTime::fromSeconds(g_date_time_to_unix(t));
    g_date_time_unref(t);
    return result;
}

TEST(AppLocalizationsTest, TablesAndLoader) {
    // The region is ignored when a table is chosen, so "de_AT" gets the German one.
    EXPECT_EQ(lookupAppLocalizations("de_AT")->text(Txt::platform_notification_action), "korvel öffnen");
    EXPECT_EQ(lookupAppLocalizations("en")->text(Txt::platform_notification_action), "open korvel");
    EXPECT_EQ(lookupAppLocalizations("de")->text(Txt::until), "bis");
    try {
        // The lookup has no fallback and throws for a language without a table, so the line after
        // it is reached only if the exception is missing. The message has to quote the locale as
        // it was given.
        lookupAppLocalizations("fr_FR");
        ADD_FAILURE() << "fr_FR has no table";
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_NE(std::string(e.what()).find("\"fr_FR\""), std::string::npos) << e.what();
    }

    const auto& delegate = AppLocalizations::delegate();
    struct Case {
        const char* locale;
        bool supported;
    };
    // Both separators, "_" and "-", are accepted before the region. An old language code such as
    // "iw" doesn't become supported by being mapped to "he", which has no table either.
    for (const Case& c : {Case{"de", true}, Case{"en_GB", true}, Case{"de-CH", true}, Case{"iw", false},
                          Case{"he_IL", false}, Case{"fr_FR", false}, Case{"", false}})
        EXPECT_EQ(delegate.isSupported(c.locale), c.supported) << c.locale;
    EXPECT_EQ(delegate.load("de_DE")->localeName(), "de");
    EXPECT_FALSE(delegate.shouldReload(delegate));

    // The withdrawn codes "iw", "in" and "mo" are replaced by today's "he", "id" and "ro"; region
    // and encoding are cut off.
    EXPECT_EQ(normalizedLanguage("iw_IL"), "he");
    EXPECT_EQ(normalizedLanguage("in"), "id");
    EXPECT_EQ(normalizedLanguage("mo"), "ro");
    EXPECT_EQ(normalizedLanguage("de_DE.UTF-8"), "de");

    // The first preference that has a table wins: "fr_FR" is passed over and "de_AT" comes before
    // "en_US". If none has one, English is used instead of an exception.
    EXPECT_EQ(AppLocalizations::forPreferredLocales({"fr_FR", "de_AT", "en_US"})->localeName(), "de");
    EXPECT_EQ(AppLocalizations::forPreferredLocales({"fr_FR"})->localeName(), "en");
}

TEST(AppLocalizationsTest, TheRebuiltStoreNoticeCountsByEachLanguagesPlurals) {
    struct Case {
        const char* language;
        std::size_t messages, drafts;
        const char* text;
    };
    const Case cases[] = {
        {"en", 2, 1, "The local copy of your messages was rebuilt. 2 unsent messages and 1 draft were kept."},
        {"en", 1, 0, "The local copy of your messages was rebuilt. 1 unsent message was kept."},
        {"en", 0, 3, "The local copy of your messages was rebuilt. 3 drafts were kept."},
        {"en", 1, 1, "The local copy of your messages was rebuilt. 1 unsent message and 1 draft were kept."},
        {"en", 0, 0, "The local copy of your messages was rebuilt."},
        {"de", 2, 1,
         "Die lokale Kopie Ihrer Nachrichten wurde neu angelegt. 2 nicht gesendete Nachrichten und 1 Entwurf wurden "
         "übernommen."},
        {"de", 1, 0,
         "Die lokale Kopie Ihrer Nachrichten wurde neu angelegt. 1 nicht gesendete Nachricht wurde übernommen."},
        {"de", 0, 2, "Die lokale Kopie Ihrer Nachrichten wurde neu angelegt. 2 Entwürfe wurden übernommen."},
        {"de", 0, 0, "Die lokale Kopie Ihrer Nachrichten wurde neu angelegt."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storeRebuiltText(*lookupAppLocalizations(c.language), c.messages, c.drafts), c.text)
            << c.language << " " << c.messages << " " << c.drafts;
}

// The clock is fixed at 5 March 2024, 10:00 local time, because the format depends on the distance
// to now. Clock and system locale are shared by the process, so both are reset after each test.
class DateFormatterTest : public testing::Test {
protected:
    void SetUp() override {
        Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(local(2024, 3, 5, 10, 0).seconds())));
    }
    void TearDown() override {
        Clock::setNowForTesting(std::nullopt);
        setSystemLocaleForTesting("en_US");
    }
};

TEST_F(DateFormatterTest, FormatsByDistanceAndKind) {
    Event event(nlohmann::json{{"id", 1}, {"title", "Review"}});
    const DateTime today = local(2024, 3, 5, 9, 5);
    const DateTime earlierThisYear = local(2024, 1, 5, 15, 7);
    const DateTime lastYear = local(2023, 12, 31, 23, 0);
    const DateTime nextYear = local(2025, 1, 5, 8, 0);
    const DateTime eventStart = local(2024, 3, 5, 14, 0);
    const DateTime sameDayEnd = local(2024, 3, 5, 11, 30);
    const DateTime nextDayEnd = local(2024, 3, 6, 11, 30);

    // Dates and words are chosen separately. French has no text table, so its row joins an English
    // "until" to a French date.
    struct Case {
        const char* dateLocale;
        const char* textLocale;  // the window's table for that desktop
        const char *today, *earlierThisYear, *lastYear, *nextYear, *event, *eventSameDay, *eventTwoDays;
    };
    // Today shows the time alone, another day of this year day and month, and last year month and
    // year. Next year's 5 January looks like this year's. Austrian "Jän." shows that the date
    // keeps the region that the text table drops.
    const Case cases[] = {
        {"en_US", "en", "9:05 AM", "Jan 5", "Dec 2023", "Jan 5", "Mar 5, 2:00 PM", "until 11:30 AM",
         "until Mar 6, 11:30 AM"},
        {"de_DE", "de", "09:05", "5. Jan.", "Dez. 2023", "5. Jan.", "5. März, 14:00", "bis 11:30",
         "bis 6. März, 11:30"},
        {"de_AT", "de", "09:05", "5. Jän.", "Dez. 2023", "5. Jän.", "5. März, 14:00", "bis 11:30",
         "bis 6. März, 11:30"},
        {"fr_FR", "en", "09:05", "5 janv.", "déc. 2023", "5 janv.", "5 mars, 14:00", "until 11:30",
         "until 6 mars, 11:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dateLocale);
        auto texts = lookupAppLocalizations(c.textLocale);
        auto format = [&](DateTime time, std::optional<DateTime> end = std::nullopt,
                          const IListEntity* item = nullptr) {
            return DateFormatter::formatDateIn(c.dateLocale, *texts, time, end, item).value_or("<none>");
        };
        EXPECT_EQ(format(today), c.today);
        EXPECT_EQ(format(earlierThisYear), c.earlierThisYear);
        EXPECT_EQ(format(lastYear), c.lastYear);
        EXPECT_EQ(format(nextYear), c.nextYear);
        // Passing an event adds the time to the date, even for today; without it the same day
        // would show the time alone.
        EXPECT_EQ(format(eventStart, std::nullopt, &event), c.event);
        // Once an end is given, the text names the end and not the start at 10:00. An end on the
        // same day needs no date, one on the next day does.
        EXPECT_EQ(format(local(2024, 3, 5, 10, 0), sameDayEnd, &event), c.eventSameDay);
        EXPECT_EQ(format(local(2024, 3, 5, 10, 0), nextDayEnd, &event), c.eventTwoDays);
    }

    // No date, no text; without a date locale, the system's.
    setSystemLocaleForTesting("de_DE");
    AppLocalizationsEn en;
    EXPECT_EQ(DateFormatter::formatDate(en, std::nullopt), std::nullopt);
    // The texts are English, yet the result is "09:05" and not "9:05 AM": the format follows the
    // system locale, not the table.
    EXPECT_EQ(DateFormatter::formatDate(en, today), "09:05");
}

}  // namespace
}  // namespace korvel
