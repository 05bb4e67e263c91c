#include "platform/FreedMemory.h"

#include "ProcessStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string_view>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
size_t MappedBytes() {
    return mallinfo2().hblkhd;
}

// The heaps the C library has made so far, as its own report lists them.
int HeapCount() {
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    if (report == nullptr)
        return -1;
    malloc_info(0, report);
    std::fclose(report);
    const std::string_view listing(text, size);
    int heaps = 0;
    for (size_t at = listing.find("<heap nr="); at != std::string_view::npos;
         at = listing.find("<heap nr=", at + 1))
        ++heaps;
    std::free(text);
    return heaps;
}

// Through a volatile pointer, so that the compiler cannot leave out a block nobody reads.
void* (*volatile allocate)(size_t) = std::malloc;
void (*volatile release)(void*) = std::free;
#endif

TEST(FreedMemory, LargeBlocksGoBackToTheSystemWhenFreedAlsoAfterLargerOnes) {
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

TEST(FreedMemory, ThreadsShareTwoHeapsHoweverManyAllocateAtOnce) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the C library's own allocator is not the one in use";
#else
    platform::ShareTwoHeapsAmongThreads();
    // Left alone, the C library would give each of these threads a heap of its own.
    constexpr int Threads = 6;
    std::latch allocated(Threads);
    std::latch counted(1);
    std::vector<std::jthread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&] {
            void* block = allocate(1024);
            allocated.count_down();
            counted.wait();
            release(block);
        });
    }
    allocated.wait();
    const int heaps = HeapCount();
    counted.count_down();
    EXPECT_GE(heaps, 1);
    EXPECT_LE(heaps, 2);
#endif
}

TEST(FreedMemory, FreedPagesBelowABlockInUseGoBackWhenAsked) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the C library's own allocator is not the one in use";
#else
    // A tick's records, each followed by a small one that stays: every freed record is a hole
    // that the heap cannot give back from its top.
    constexpr size_t Blocks = 2000;
    constexpr size_t BlockBytes = 16 * 1024;
    std::vector<void*> records(Blocks);
    std::vector<void*> kept(Blocks);
    for (size_t i = 0; i < Blocks; ++i) {
        records[i] = allocate(BlockBytes);
        kept[i] = allocate(64);
        ASSERT_NE(records[i], nullptr);
        ASSERT_NE(kept[i], nullptr);
        for (size_t at = 0; at < BlockBytes; at += 4096) // every page of it in use
            static_cast<volatile char*>(records[i])[at] = 1;
    }
    for (void* record : records)
        release(record);

    constexpr long long AllKib = Blocks * BlockBytes / 1024;
    const long long beforeKib = ProcessStatusKib("RssAnon");
    ASSERT_GT(beforeKib, 0);
    platform::ReturnFreedPages();
    const long long afterKib = ProcessStatusKib("RssAnon");
    for (void* small : kept)
        release(small);
    // At least three of the four pages of each hole are whole pages.
    EXPECT_GE(beforeKib, afterKib + AllKib / 2)
        << "before " << beforeKib << " KiB, after " << afterKib << " KiB";
#endif
}

} // namespace
