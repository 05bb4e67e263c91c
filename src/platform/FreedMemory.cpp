#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdlib> // says which C library this is

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

namespace {
constexpr int LargeBlockBytes = 256 * 1024;
// The first thread's heap and one more, both shared by every thread.
constexpr int Heaps = 2;
} // namespace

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

// The C library gives each new thread a heap of its own, up to eight for each core, and the
// browser engine of the chat page runs a score of threads inside the console. Each heap keeps
// its own free holes, and in a console left running another thread now and then took another
// heap: a megabyte or two more every so often, for the same memory in use. One tick a second is
// too little work for the threads to wait on each other.
void ShareTwoHeapsAmongThreads() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, Heaps);
#endif
}

void UseTheConsolesMemorySettings() {
    ReturnLargeBlocksWhenFreed();
    ShareTwoHeapsAmongThreads();
}

// The C library gives a heap's memory back only from its top. Each tick makes and frees many
// thousands of small blocks on several threads, whose heaps now and then grow past a block still
// in use, and the freed pages below it stayed with the program: a console left running grew by
// megabytes an hour while what it used stayed the same.
void ReturnFreedPages() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void ReturnFreedPagesEveryMinute() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout,
                     [] { QThreadPool::globalInstance()->start(ReturnFreedPages); });
    timer->start(std::chrono::minutes(1));
}

} // namespace platform
