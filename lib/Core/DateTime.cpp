#include "Core/DateTime.h"

namespace korvel {

GDateTime* DateTime::toLocal() const {
    // Floor division keeps instants before 1970 on the right second.
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    if (rem < 0) {
        --secs;
        rem += 1000;
    }
    GDateTime* utc = g_date_time_new_from_unix_utc(secs);
    if (!utc) return nullptr;
    GDateTime* exact = g_date_time_add(utc, rem * 1000);
    GDateTime* local = g_date_time_to_local(exact);
    g_date_time_unref(utc);
    g_date_time_unref(exact);
    return local;
}

}  // namespace korvel
