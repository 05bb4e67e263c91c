#include "platform/TimeZone.h"

#include <ctime>

namespace platform {

static_assert(sizeof(std::time_t) >= 8, "service times up to year 9999 need a 64-bit time_t");

void ReloadLocalZone() {
    tzset();
}

int LocalOffsetSeconds(std::int64_t utcSeconds) {
    const auto instant = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    // Fails only past the years a struct tm can hold; the zone's standard offset is then the
    // best there is.
    if (!localtime_r(&instant, &local))
        return static_cast<int>(-timezone);
    return static_cast<int>(local.tm_gmtoff);
}

} // namespace platform
