/*
 * Turns points in time into short date and time texts with ICU patterns fitted to a locale. The
 * locale name is first mapped to one that ICU has date data for; a skeleton such as "yMMM" then
 * yields the locale's own field order and separators, and no-break spaces are replaced in the
 * result. List dates choose their pattern by comparing local calendar days. Patterns and
 * formatters are kept in static maps without a lock, so the calls belong on one thread.
 */
#include "Localization/DateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "Core/Clock.h"
#include "Entities/Event.h"
#include "Localization/AppLocalizations.h"
#include "Localization/SystemLocale.h"

namespace korvel {

namespace {

// The locale with date data of its own: "de_DE" as such when ICU has it,
// otherwise its language alone.
icu::Locale dataLocale(const std::string& name) {
    icu::Locale full(name.c_str());
    int32_t count = 0;
    const icu::Locale* available = icu::DateFormat::getAvailableLocales(count);
    // The whole locale has to match, not just its language. A country without data drops out:
    // "de_XX" gives "de".
    for (int32_t i = 0; i < count; ++i)
        if (available[i] == full) return full;
    return icu::Locale(full.getLanguage());
}

struct Patterns {
    icu::Locale locale;
    icu::UnicodeString yearMonth;  // "yMMM"
    icu::UnicodeString monthDay;   // "MMMd"
    icu::UnicodeString time;       // "jm"
    icu::UnicodeString monthDayTime() const { return monthDay + icu::UnicodeString(u", ") + time; }
};

// The locale's patterns only (not results): the generator is costly to build
// and its data does not change while the program runs.
const Patterns& patternsFor(const std::string& name) {
    // A std::map leaves its elements in place when it grows, so the references handed out earlier
    // stay valid as further locales are added.
    static std::map<std::string, Patterns> known;
    auto it = known.find(name);
    if (it != known.end()) return it->second;
    Patterns p{dataLocale(name), {}, {}, {}};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(p.locale, status));
    // Checked before the generator is used, because a failed creation may leave no object to call.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("date patterns unavailable: ") + u_errorName(status));
    p.yearMonth = generator->getBestPattern(u"yMMM", status);
    p.monthDay = generator->getBestPattern(u"MMMd", status);
    p.time = generator->getBestPattern(u"jm", status);
    // ICU functions do nothing once status holds a failure, so one check covers the three lookups.
    // Throwing before the emplace keeps incomplete patterns out of the map, and the next call
    // tries again.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("date patterns unavailable: ") + u_errorName(status));
    return known.emplace(name, std::move(p)).first->second;
}

// Narrow and ordinary no-break spaces (ICU puts one before "AM") read as plain spaces.
std::string plainSpaces(icu::UnicodeString text) {
    text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), u" ");
    text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00A0)), u" ");
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string format(const icu::UnicodeString& pattern, const icu::Locale& locale, DateTime time) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("date format failed: ") + u_errorName(status));
    icu::UnicodeString text;
    // UDate counts milliseconds since 1970 in UTC; the formatter converts to ICU's default time
    // zone.
    formatter.format(static_cast<UDate>(time.ms), text);
    return plainSpaces(text);
}

struct LocalDay {
    int year, month, day;
};

// Reads t without taking over the reference; the caller still has to release it.
LocalDay localDay(GDateTime* t) {
    int y = 0, m = 0, d = 0;
    g_date_time_get_ymd(t, &y, &m, &d);
    return {y, m, d};
}

}  // namespace

std::optional<std::string> DateFormatter::formatDate(const AppLocalizations& loc, std::optional<DateTime> time,
                                                     std::optional<DateTime> endDateTime, const IListEntity* item) {
    return formatDateIn(systemLocale(), loc, time, endDateTime, item);
}

std::optional<std::string> DateFormatter::formatDateIn(const std::string& dateLocale, const AppLocalizations& loc,
                                                       std::optional<DateTime> time,
                                                       std::optional<DateTime> endDateTime, const IListEntity* item) {
    if (!time) return std::nullopt;
    const Patterns& p = patternsFor(dateLocale);
    // A null item also fails the cast, so calls without an item get the relative list form.
    if (!dynamic_cast<const Event*>(item)) {
        GDateTime* nowLocal = Clock::nowLocal();
        GDateTime* timeLocal = time->toLocal();
        LocalDay now = localDay(nowLocal);
        // A time that cannot be turned into a local GDateTime counts as today and is shown as a
        // time of day.
        LocalDay then = timeLocal ? localDay(timeLocal) : now;
        g_date_time_unref(nowLocal);
        if (timeLocal) g_date_time_unref(timeLocal);
        // Calendar years decide, not elapsed time: on 1 January 2026, 31 December 2025 already
        // reads "Dec 2025" in English. A later year matches neither test and gets month and day.
        if (then.year < now.year) return format(p.yearMonth, p.locale, *time);
        if (then.year == now.year && then.month == now.month && then.day == now.day)
            return format(p.time, p.locale, *time);
        return format(p.monthDay, p.locale, *time);
    }
    if (!endDateTime) return format(p.monthDayTime(), p.locale, *time);
    // The comparison uses the texts as displayed, in the same locale and zone. When month and day
    // agree, the end is shortened to its time, as in "until 17:08"; otherwise it carries month,
    // day and time.
    bool sameDay = format(p.monthDay, p.locale, *time) == format(p.monthDay, p.locale, *endDateTime);
    std::string end = format(sameDay ? p.time : p.monthDayTime(), p.locale, *endDateTime);
    return loc(Txt::until) + " " + end;
}

std::string DateFormatter::formatShortTime(DateTime time, const std::string& dateLocale) {
    // This factory takes no status argument and reports failure with a null pointer. It uses the
    // locale's predefined short style, which may differ from the "jm" pattern of
    // formatTimeOfDay().
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, dataLocale(dateLocale)));
    if (!formatter) throw std::runtime_error("no short time format for " + dateLocale);
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(time.ms), text);
    return plainSpaces(text);
}

std::string DateFormatter::formatTimeOfDay(DateTime time, const std::string& dateLocale) {
    const Patterns& p = patternsFor(dateLocale);
    return format(p.time, p.locale, time);
}

std::string DateFormatter::formatSkeleton(DateTime time, const std::string& skeleton, const std::string& dateLocale) {
    // One formatter per locale and skeleton: a chat labels thousands of messages.
    static std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> known;
    const std::string key = dateLocale + "|" + skeleton;
    auto it = known.find(key);
    if (it == known.end()) {
        icu::Locale locale = dataLocale(dateLocale);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        icu::UnicodeString pattern;
        if (U_SUCCESS(status)) pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
        // A failure from the generator is still in status here, so the check below covers
        // creation, pattern lookup and this constructor. It throws before the emplace, which keeps
        // unusable formatters out of the map.
        auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("date patterns unavailable: ") + u_errorName(status));
        it = known.emplace(key, std::move(formatter)).first;
    }
    icu::UnicodeString text;
    it->second->format(static_cast<UDate>(time.ms), text);
    return plainSpaces(text);
}

}  // namespace korvel
