#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "EntityManagers/EntityManager.h"
#include "Service/SettingsManager.h"

using namespace korvel;

namespace {

TEST(QuietHours, WorkingDaysBetweenTheHours) {
    g_setenv("TZ", "UTC", TRUE);
    auto& settings = SettingsManager::instance();
    struct Case {
        const char* limit;
        const char* when;  // UTC, which is local time here
        bool allowed;
    } cases[] = {
        {"8-17", "2026-12-13T10:00:00Z", false},                                          // Sunday
        {"8-17", "2026-12-12T10:00:00Z", false},                                          // Saturday
        {"8-17", "2026-12-14T17:30:00Z", false},                                          // Monday after hours
        {"8-17", "2026-12-14T16:59:00Z", true},  {"8-17", "2026-12-14T08:00:00Z", true},  // Monday morning
        {"8-17", "2026-12-14T07:59:00Z", false}, {"", "2026-12-13T10:00:00Z", true},      // no limit
        {"0-17", "2026-12-13T10:00:00Z", true},                                           // a start of 0 means none
        {"x-17", "2026-12-13T10:00:00Z", true},                                           // unreadable hours mean none
    };
    for (const auto& c : cases) {
        settings.setValue("notificationTimeLimit", c.limit);
        GDateTime* t = g_date_time_new_from_iso8601(c.when, nullptr);
        Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(g_date_time_to_unix(t))));
        g_date_time_unref(t);
        EXPECT_EQ(EntityManager::quietHoursAllow(), c.allowed) << c.limit << " at " << c.when;
    }
    Clock::setNowForTesting(std::nullopt);
}

}  // namespace
