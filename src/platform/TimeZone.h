#pragma once

#include <optional>

namespace platform {

// Minutes to add to local standard time to get UTC (UTC = local + bias), daylight saving
// left out, as the C library reports it after tzset().
int BaseBiasMinutes();

// Tests pin the bias; std::nullopt returns to the C library's value.
void SetBaseBiasForTests(std::optional<int> minutes);

} // namespace platform
