#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Runs work() on pool and resumes the awaiting coroutine on the thread that awaits (the
// user-interface thread) with its result. What work throws is thrown again there, so a step that
// must not hold up the window still reads top to bottom with its try blocks.
template <typename Work>
auto OnPool(QThreadPool& pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    // Named rather than temporary: the compiler's coroutines mishandle temporaries that live
    // across a suspension.
    QFuture<Outcome> running = QtConcurrent::run(&pool, [work = std::move(work)]() mutable {
        Outcome done;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                done.value.emplace();
            } else {
                done.value.emplace(work());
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
