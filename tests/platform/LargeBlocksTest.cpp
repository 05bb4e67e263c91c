#include "platform/LargeBlocks.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
size_t MappedBytes() {
    return mallinfo2().hblkhd;
}

// Through a volatile pointer, so that the compiler cannot leave out a block nobody reads.
void* (*volatile allocate)(size_t) = std::malloc;
void (*volatile release)(void*) = std::free;
#endif

TEST(LargeBlocks, GoBackToTheSystemWhenFreedAlsoAfterLargerOnes) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the C library's own allocator is not the one in use";
#else
    platform::ReturnLargeBlocksWhenFreed();
    // A larger block than the next one came and went, as a large reply does.
    void* larger = allocate(8 * 1024 * 1024);
    ASSERT_NE(larger, nullptr);
    release(larger);

    // A reply's buffer: more than the heap has free, so it is mapped on its own instead of the
    // heap growing for it.
    constexpr size_t BlockBytes = 1024 * 1024;
    const size_t before = MappedBytes();
    void* block = allocate(BlockBytes);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(MappedBytes(), before + BlockBytes);
    release(block);
    EXPECT_EQ(MappedBytes(), before);
#endif
}

} // namespace
