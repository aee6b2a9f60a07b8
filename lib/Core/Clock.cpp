#include "Core/Clock.h"

namespace korvel {

namespace {
std::optional<Clock::TimePoint>& pinned() {
    static std::optional<Clock::TimePoint> value;
    return value;
}
}  // namespace

Clock::TimePoint Clock::now() {
    if (pinned()) return *pinned();
    return std::chrono::system_clock::now();
}

std::int64_t Clock::nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(now().time_since_epoch()).count();
}

std::int64_t Clock::nowSeconds() {
    return nowMicros() / 1000000;
}

GDateTime* Clock::nowLocal() {
    if (!pinned()) return g_date_time_new_now_local();
    // Whole seconds first, then the rest: 1,500,000 µs becomes 1 s plus 500,000 µs.
    GDateTime* utc = g_date_time_new_from_unix_utc(nowMicros() / 1000000);
    GDateTime* withMicros = g_date_time_add(utc, nowMicros() % 1000000);
    GDateTime* local = g_date_time_to_local(withMicros);
    g_date_time_unref(utc);
    g_date_time_unref(withMicros);
    return local;
}

void Clock::setNowForTesting(std::optional<TimePoint> fixed) {
    pinned() = fixed;
}

}  // namespace korvel
