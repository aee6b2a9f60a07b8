#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace korvel {

// The one source of "now" for code that reads the time of day: tests pin it.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static TimePoint now();
    // Microseconds since 1970-01-01 UTC.
    static std::int64_t nowMicros();
    // Whole seconds since 1970-01-01 UTC.
    static std::int64_t nowSeconds();
    // The current local date-time (new reference; free with g_date_time_unref).
    static GDateTime* nowLocal();

    // Pins "now" to a fixed instant; none restores the system clock.
    static void setNowForTesting(std::optional<TimePoint> fixed);
};

}  // namespace korvel
