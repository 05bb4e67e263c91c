#include "platform/LargeBlocks.h"

#include <cstdlib> // says which C library this is

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

namespace {
constexpr int LargeBlockBytes = 256 * 1024;
}

// Every tick reads a reply of hundreds of kilobytes into new buffers on whichever request thread
// is free. The C library would raise its bar for mapping a block on its own to the largest block
// freed so far, and from then on serve such buffers from the threads' heaps, which keep every
// freed one as a hole that the next reply, a little larger or laid out otherwise, does not
// always fit: the console's memory crept up all day with nothing more held.
void ReturnLargeBlocksWhenFreed() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
#endif
}

} // namespace platform
