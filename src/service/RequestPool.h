#pragma once

#include "platform/OnPool.h"
#include "service/ServiceClient.h"

#include <QCoroTask>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// The threads that run the console's requests, so that the user-interface thread never waits
// on the network.
QThreadPool& RequestPool();

// The pictures' own lane, a thread or two: a picture that stalls holds only this lane, never
// a tick or an action.
QThreadPool& PicturePool();

// As the program leaves: requests in flight fail at once and both pools' threads are joined.
// No request starts afterwards.
void StopRequestPool();

// The client of one operation (a sign-in, one tick, one user action, one picture): its requests
// share its cookies and nothing else does; it goes when the operation's last step has run.
using OperationClient = std::shared_ptr<ServiceClient>;
inline OperationClient NewOperationClient() {
    return std::make_shared<ServiceClient>();
}

// One step of an operation: runs work(client) on the request pool (or the one given) and
// resumes the awaiting coroutine on the thread that awaits (the user-interface thread) with its
// result. What work throws is thrown again there, so an operation reads top to bottom with its
// try blocks. The client stays with the awaiting step until it resumes, so its last reference
// goes on that thread, never on a pool thread while the program ends.
template <typename Work>
auto OnRequestPool(OperationClient client, Work work, QThreadPool& pool = RequestPool())
    -> QCoro::Task<std::invoke_result_t<Work&, ServiceClient&>> {
    auto step = OnPool(pool, [client, work = std::move(work)]() mutable { return work(*client); });
    co_return co_await step;
}
