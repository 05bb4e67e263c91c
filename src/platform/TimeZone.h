#pragma once

#include <cstdint>

namespace platform {

// Reads the system's time zone again (TZ, else /etc/localtime), so that a zone changed while the
// console runs is seen. It costs a file check: once per reply, not once per time.
void ReloadLocalZone();

// How far local time is ahead of UTC at that instant (local = UTC + offset), in seconds,
// daylight saving included, in the zone last read.
int LocalOffsetSeconds(std::int64_t utcSeconds);

} // namespace platform
