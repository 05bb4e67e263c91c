#pragma once

namespace platform {

// Blocks of 256 KiB and more are mapped on their own and go back to the system as soon as
// they are freed, whatever larger blocks came and went before. Called once, at the start.
void ReturnLargeBlocksWhenFreed();

// All the program's threads share two heaps (the first thread's and one more) instead of each
// thread taking one of its own. Called once, at the start, before other threads are made.
void ShareTwoHeapsAmongThreads();

// The console's memory settings, ReturnLargeBlocksWhenFreed and ShareTwoHeapsAmongThreads:
// called first thing by the console and by each benchmark that measures its work, so that what
// a benchmark prints is what the console pays.
void UseTheConsolesMemorySettings();

// The whole pages of freed memory in every heap of the program go back to the system. Takes a
// moment: called off the user-interface thread, or after something large was let go.
void ReturnFreedPages();

// ReturnFreedPages once a minute, on a thread of the common pool, for as long as the
// application object lives. Called once, after it is made.
void ReturnFreedPagesEveryMinute();

} // namespace platform
