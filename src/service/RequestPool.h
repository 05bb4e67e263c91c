#pragma once

#include "service/ServiceClient.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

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
// try blocks.
template <typename Work>
auto OnRequestPool(OperationClient client, Work work, QThreadPool& pool = RequestPool())
    -> QCoro::Task<std::invoke_result_t<Work&, ServiceClient&>> {
    using Result = std::invoke_result_t<Work&, ServiceClient&>;
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    // Named rather than temporary: the compiler's coroutines mishandle temporaries that live
    // across a suspension.
    QFuture<Outcome> running = QtConcurrent::run(&pool, [client, work = std::move(work)]() mutable {
        Outcome done;
        try {
            if constexpr (std::is_void_v<Result>) {
                work(*client);
                done.value.emplace();
            } else {
                done.value.emplace(work(*client));
            }
        } catch (...) {
            done.error = std::current_exception();
        }
        return done;
    });
    Outcome outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}
