/*
 * Combines two views of the user's idle time: what the desktop reports and what the program sees
 * itself. An event filter on the application stamps ownInput at input events, and Idle stamps it
 * too when the cursor has moved, then returns the smaller of its age and the first answer from the
 * source chain. DesktopIdleSources builds that chain for the session, and it shrinks as sources
 * fail.
 */
#include "platform/IdleTime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

#include <algorithm>

using namespace std::chrono;

Q_LOGGING_CATEGORY(lcIdle, "ulmora.idle", QtWarningMsg)

namespace platform {

// The clock and cursor are called through this-> because the parameters of the same names are
// already moved from; both members must stay declared before ownInput and lastCursor.
IdleTime::IdleTime(std::vector<std::unique_ptr<IdleSource>> desktopSources,
                   std::function<QPoint()> cursor, SteadyClock clock, QObject* parent)
    : QObject(parent)
    , sources(std::move(desktopSources))
    , cursor(std::move(cursor))
    , clock(std::move(clock))
    , ownInput(this->clock())
    , lastCursor(this->cursor()) {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

IdleTime::~IdleTime() = default;

milliseconds IdleTime::Idle() {
    const steady_clock::time_point now = clock();
    // The cursor moved by something that sent the console no event, as over other windows.
    const QPoint position = cursor();
    if (position != lastCursor) {
        lastCursor = position;
        // The move is dated to this call, so the result is only as fine as the interval between
        // calls.
        ownInput = now;
    }
    const milliseconds own = std::max(duration_cast<milliseconds>(now - ownInput), 0ms);
    const std::optional<milliseconds> desktop = DesktopIdle();
    // With the desktop at 40 s and own input 3 s ago the result is 3 s.
    return desktop ? std::min(*desktop, own) : own;
}

std::optional<milliseconds> IdleTime::DesktopIdle() {
    for (auto source = sources.begin(); source != sources.end();) {
        const IdleSource::Answer answer = (*source)->Ask();
        if (answer.state == IdleSource::State::Answers) {
            if (desktopSource != (*source)->Name()) {
                desktopSource = (*source)->Name();
                qCInfo(lcIdle) << "idle time from" << desktopSource;
            }
            return answer.idle;
        }
        if (answer.state == IdleSource::State::Failed) {
            qCInfo(lcIdle) << (*source)->Name() << "cannot tell the idle time; not asked again";
            // erase returns the next source, so the loop must not advance as well.
            source = sources.erase(source);
        } else {
            ++source;
        }
    }
    return std::nullopt;
}

bool IdleTime::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        ownInput = clock();
        break;
    default:
        break;
    }
    // The base returns false, so the event still goes on to its target.
    return QObject::eventFilter(watched, event);
}

bool WaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType) {
    return !waylandDisplay.isEmpty() || sessionType == "wayland";
}

bool InWaylandSession() {
    return WaylandSession(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"));
}

std::vector<std::unique_ptr<IdleSource>>
DesktopIdleSources(const QDBusConnection& sessionBus, milliseconds notifyAfter, SteadyClock clock) {
    std::vector<std::unique_ptr<IdleSource>> chain;
    const bool wayland = InWaylandSession();
    if (!wayland) {
        if (std::unique_ptr<IdleSource> x11 = X11IdleSource())
            chain.push_back(std::move(x11));
    }
    chain.push_back(MutterIdleSource(sessionBus, clock));
    if (wayland)
        chain.push_back(WaylandIdleSource(notifyAfter, clock));
    return chain;
}

milliseconds IdleNotifications::Idle(steady_clock::time_point now) const {
    if (!idledAt)
        return 0ms;
    // With a timeout of 60 s that fired 5 s ago this gives 65 s.
    return timeout + std::max(duration_cast<milliseconds>(now - *idledAt), 0ms);
}

} // namespace platform
