#pragma once

#include "service/RequestPool.h"
#include "service/ServiceClient.h"
#include "widgets/UiHelpers.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// What a failed request of an action does besides ending it.
enum class OnFailure {
    Silent,
    Message, // the modal no-connection message
};

template <typename Work>
using ActionResult =
    std::conditional_t<std::is_void_v<std::invoke_result_t<Work&, ServiceClient&>>, std::monostate,
                       std::invoke_result_t<Work&, ServiceClient&>>;

// One user action's request: work(client) runs on the request pool with the action's own
// client while control (the clicked one, may be null) is busy and takes no second click. The
// result, or std::nullopt when the control was already busy or the request failed; a failure
// shows the no-connection message once the request is over, if asked to. Anything but a
// ServiceFailure reaches the caller. outcomeUnknown, if given, tells whether a failure left it
// open that the service carried the request out (it went, and its answer timed out).
template <typename Work>
QCoro::Task<std::optional<ActionResult<Work>>>
PostAction(QWidget* control, OnFailure onFailure, Work work, bool* outcomeUnknown = nullptr) {
    if (control && IsBusy(control))
        co_return std::nullopt;
    const QPointer<QWidget> clicked(control);
    if (control)
        MarkBusy(control, true);
    std::optional<ActionResult<Work>> result;
    bool failed = false;
    std::exception_ptr otherError;
    try {
        const OperationClient client = NewOperationClient();
        auto step = OnRequestPool(client, std::move(work));
        if constexpr (std::is_void_v<std::invoke_result_t<Work&, ServiceClient&>>) {
            co_await step;
            result.emplace();
        } else {
            auto value = co_await step;
            result.emplace(std::move(value));
        }
    } catch (const ServiceFailure& failure) {
        failed = true;
        if (outcomeUnknown)
            *outcomeUnknown = failure.OutcomeUnknown();
    } catch (...) {
        otherError = std::current_exception();
    }
    if (clicked)
        MarkBusy(clicked, false);
    if (otherError)
        std::rethrow_exception(otherError);
    if (failed && onFailure == OnFailure::Message)
        ShowServiceMessage(clicked ? clicked->window() : nullptr, NoConnectionMessage());
    co_return result;
}
