#include "service/RequestPool.h"

#include <QCoreApplication>

namespace {

// A few threads: one tick, a user action and some pictures may be in flight at once.
constexpr int RequestThreads = 4;

QThreadPool* MakePool() {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(RequestThreads);
    // Idle threads stay for the next tick instead of being made anew every second.
    pool->setExpiryTimeout(-1);
    return pool;
}

QThreadPool*& PoolSlot() {
    static QThreadPool* pool = nullptr;
    return pool;
}

} // namespace

QThreadPool& RequestPool() {
    QThreadPool*& pool = PoolSlot();
    if (!pool)
        pool = MakePool();
    return *pool;
}

void StopRequestPool() {
    StopAllRequests();
    if (QThreadPool* pool = PoolSlot())
        pool->waitForDone();
}
