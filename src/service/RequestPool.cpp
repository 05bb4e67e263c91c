#include "service/RequestPool.h"

#include <QCoreApplication>

namespace {

// A few threads: one tick and a user action or two may be in flight at once.
constexpr int RequestThreads = 4;
// Pictures wait their turn here: at most two at once, whatever the operators page asks for.
constexpr int PictureThreads = 2;

void StopPoolsWhenTheApplicationEnds() {
    // Every program that made a pool, tests included, joins its threads before its static
    // objects and libraries are torn down: a request thread still loading a library then
    // would run that library's set-up a second time and abort the process.
    static const bool registered = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(StopRequestPool);
        return true;
    }();
    (void)registered;
}

QThreadPool* MakePool(int threads) {
    StopPoolsWhenTheApplicationEnds();
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    // Idle threads stay for the next tick instead of being made anew every second.
    pool->setExpiryTimeout(-1);
    return pool;
}

QThreadPool*& RequestPoolSlot() {
    static QThreadPool* pool = nullptr;
    return pool;
}

QThreadPool*& PicturePoolSlot() {
    static QThreadPool* pool = nullptr;
    return pool;
}

} // namespace

QThreadPool& RequestPool() {
    QThreadPool*& pool = RequestPoolSlot();
    if (!pool)
        pool = MakePool(RequestThreads);
    return *pool;
}

QThreadPool& PicturePool() {
    QThreadPool*& pool = PicturePoolSlot();
    if (!pool)
        pool = MakePool(PictureThreads);
    return *pool;
}

void StopRequestPool() {
    StopAllRequests();
    for (QThreadPool* pool : {RequestPoolSlot(), PicturePoolSlot()}) {
        if (pool)
            pool->waitForDone();
    }
}
