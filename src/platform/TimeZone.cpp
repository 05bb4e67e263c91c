#include "platform/TimeZone.h"

#include <ctime>

namespace platform {
namespace {
std::optional<int> pinnedBias;
}

int BaseBiasMinutes() {
    if (pinnedBias)
        return *pinnedBias;
    tzset();
    // `timezone` is seconds west of UTC for standard time, which is exactly the base bias.
    return static_cast<int>(timezone / 60);
}

void SetBaseBiasForTests(std::optional<int> minutes) {
    pinnedBias = minutes;
}

} // namespace platform
