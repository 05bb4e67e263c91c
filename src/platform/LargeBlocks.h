#pragma once

namespace platform {

// Blocks of LargeBlockBytes and more are mapped on their own and go back to the system as soon as
// they are freed, whatever larger blocks came and went before. Called once, at the start.
void ReturnLargeBlocksWhenFreed();

inline constexpr int LargeBlockBytes = 256 * 1024;

} // namespace platform
