#pragma once

#include "chat/ChatPage.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Waits for the chat page's browser engine without fixed sleeps: every wait ends on the event it
// waits for or fails at its deadline.
namespace pagewaits {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds Deadline = 30s;

// Runs the event loop until finish() is called through the handle or the deadline passes.
// The handle stays safe to call after the wait has given up.
class Waiter {
public:
    Waiter()
        : state(std::make_shared<State>()) {}

    std::function<void()> Finisher() const {
        return [state = state] {
            state->finished = true;
            if (state->loop)
                state->loop->quit();
        };
    }

    bool Wait() {
        if (state->finished)
            return true;
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(Deadline, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
        return state->finished;
    }

private:
    struct State {
        bool finished = false;
        QEventLoop* loop = nullptr;
    };
    std::shared_ptr<State> state;
};

// The value of a script run in the page's own world, where the page's functions live.
inline std::optional<QVariant> Eval(QWebEnginePage* page, const QString& script) {
    Waiter waiter;
    auto result = std::make_shared<QVariant>();
    page->runJavaScript(script, [result, finish = waiter.Finisher()](const QVariant& value) {
        *result = value;
        finish();
    });
    if (!waiter.Wait())
        return std::nullopt;
    return *result;
}

// A script's result that the script returned as JSON.stringify(...).
inline QVariant EvalJson(QWebEnginePage* page, const QString& script) {
    const std::optional<QVariant> text = Eval(page, script);
    if (!text)
        return {};
    return QJsonDocument::fromJson(text->toString().toUtf8()).toVariant();
}

inline bool WaitIdle(chat::ChatPage& view) {
    Waiter waiter;
    view.WhenIdle(waiter.Finisher());
    return waiter.Wait();
}

inline std::optional<QString> PageBody(chat::ChatPage& view) {
    Waiter waiter;
    auto body = std::make_shared<QString>();
    view.ReadPageMarkup([body, finish = waiter.Finisher()](const QString& markup) {
        *body = markup;
        finish();
    });
    if (!waiter.Wait())
        return std::nullopt;
    return *body;
}

// For state that changes without a signal of its own: checks again after every few events.
inline bool WaitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer recheck;
    QObject::connect(&recheck, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    bool expired = false;
    QTimer::singleShot(Deadline, &loop, [&] {
        expired = true;
        loop.quit();
    });
    if (done())
        return true;
    recheck.start(10);
    loop.exec();
    return !expired || done();
}

// Keeps the page drawing and waits until it has drawn a few frames. The engine drops input that
// comes before a page's first frame and hands a wheel turn to the page with a frame; offscreen,
// a turn can otherwise wait for its frame until the next input comes.
inline bool KeepPainting(QWebEnginePage* page) {
    const std::optional<QVariant> started = Eval(page, QStringLiteral(R"js(
        window.framesPainted = 0;
        (function paint() {
            ++window.framesPainted;
            requestAnimationFrame(paint);
        })();
        true)js"));
    if (started != QVariant(true))
        return false;
    return WaitUntil(
        [&] { return Eval(page, QStringLiteral("window.framesPainted > 2")) == QVariant(true); });
}

// Connects before the action that raises the signal; Wait() then returns once it came.
template <typename Sender, typename Signal> Waiter ExpectSignal(Sender* sender, Signal signal) {
    Waiter waiter;
    QObject::connect(
        sender, signal, sender, [finish = waiter.Finisher()] { finish(); },
        Qt::SingleShotConnection);
    return waiter;
}

} // namespace pagewaits
