#pragma once

#include <optional>
#include <string>

#include "Core/DateTime.h"

namespace korvel {

class AppLocalizations;
class IListEntity;

// The short relative dates of lists and the chat, in the system locale's CLDR
// patterns (a French desktop gets English texts and French dates).
class DateFormatter {
public:
    // Today: the time of day; an earlier year: month and year; otherwise month
    // and day. For an event (`item` is one): month, day and time, or with
    // `endDateTime` "until" and the end. Nothing when `time` is absent.
    static std::optional<std::string> formatDate(const AppLocalizations& loc, std::optional<DateTime> time,
                                                 std::optional<DateTime> endDateTime = std::nullopt,
                                                 const IListEntity* item = nullptr);
    // The same in the given date locale ("fr_FR") instead of the system's.
    static std::optional<std::string> formatDateIn(const std::string& dateLocale, const AppLocalizations& loc,
                                                   std::optional<DateTime> time,
                                                   std::optional<DateTime> endDateTime = std::nullopt,
                                                   const IListEntity* item = nullptr);
    // Hour and minute in the locale's short time pattern (5:08 PM, 17:08).
    static std::string formatShortTime(DateTime time, const std::string& dateLocale);
    // Hour and minute by the locale's "jm" skeleton (the time in a message bubble).
    static std::string formatTimeOfDay(DateTime time, const std::string& dateLocale);
    // `time` in the locale's best pattern for a CLDR skeleton ("yMd", "MMMMd").
    static std::string formatSkeleton(DateTime time, const std::string& skeleton, const std::string& dateLocale);
};

}  // namespace korvel
