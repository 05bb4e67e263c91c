#pragma once

namespace platform {

// Blocks of 256 KiB and more are mapped on their own and go back to the system as soon as
// they are freed, whatever larger blocks came and went before. Called once, at the start.
void ReturnLargeBlocksWhenFreed();

} // namespace platform
