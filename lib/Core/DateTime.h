#pragma once

#include <glib.h>

#include <compare>
#include <cstdint>

namespace korvel {

// An instant, shown as a local date-time (the entities' dates).
struct DateTime {
    std::int64_t ms = 0;  // milliseconds since 1970-01-01 UTC

    // Saturates, so an absurd time in an answer cannot overflow.
    static DateTime fromSeconds(std::int64_t seconds) {
        constexpr std::int64_t limit = INT64_MAX / 1000;
        return DateTime{(seconds > limit ? limit : seconds < -limit ? -limit : seconds) * 1000};
    }
    std::int64_t seconds() const { return ms / 1000; }
    // The local calendar view of this instant (new reference).
    GDateTime* toLocal() const;

    auto operator<=>(const DateTime&) const = default;
};

}  // namespace korvel
