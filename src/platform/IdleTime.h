#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QPoint>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// One way of learning how long ago the user last touched keyboard, pointer or screen.
class IdleSource {
public:
    enum class State {
        Answers,
        // Asked, no answer yet: the next source is asked meanwhile.
        NotYet,
        // Cannot tell, now or later.
        Failed,
    };
    struct Answer {
        State state = State::Failed;
        std::chrono::milliseconds idle{0};
    };

    virtual ~IdleSource() = default;
    virtual Answer Ask() = 0;
    virtual QString Name() const = 0;
};

// The user's idle time: the first of the desktop's sources that answers, each dropped for good
// at its first failure, and the console's own input (keys, pointer buttons, wheel and moves in
// any of its windows, and the cursor's position), whichever saw input last.
class IdleTime : public QObject {
    Q_OBJECT

public:
    // cursor: where the pointer is on the screen; clock: the steady clock input is timed with.
    IdleTime(std::vector<std::unique_ptr<IdleSource>> desktopSources,
             std::function<QPoint()> cursor, SteadyClock clock, QObject* parent = nullptr);
    ~IdleTime() override;

    std::chrono::milliseconds Idle();
    // The desktop source that answered last; empty while none has.
    QString DesktopSource() const { return desktopSource; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<std::chrono::milliseconds> DesktopIdle();

    std::vector<std::unique_ptr<IdleSource>> sources;
    std::function<QPoint()> cursor;
    SteadyClock clock;
    std::chrono::steady_clock::time_point ownInput;
    QPoint lastCursor;
    QString desktopSource;
};

// Whether the console runs in a Wayland session, whatever display server it draws on: there an
// X server's idle time sees only input to X programs.
bool WaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType);
bool InWaylandSession();

// The desktop's sources for this session, in the order they are asked. notifyAfter: the idle
// time a compositor that only notifies is asked to report.
std::vector<std::unique_ptr<IdleSource>> DesktopIdleSources(const QDBusConnection& sessionBus,
                                                            std::chrono::milliseconds notifyAfter,
                                                            SteadyClock clock);

// The X screen-saver extension's time since the last input, on the X connection the
// application draws with; nullptr where it draws on no X server.
std::unique_ptr<IdleSource> X11IdleSource();
// GNOME's idle monitor on the session bus, asked without waiting: the newest answer counts.
std::unique_ptr<IdleSource> MutterIdleSource(const QDBusConnection& sessionBus, SteadyClock clock);
// The compositor's idle notifications on a Wayland connection of the console's own, set to
// fire after notifyAfter without input.
std::unique_ptr<IdleSource> WaylandIdleSource(std::chrono::milliseconds notifyAfter,
                                              SteadyClock clock);

// What a compositor's idle notifications, set to fire after `timeout` without input, say of the
// idle time: none while the user is active, else the timeout and the time since it fired.
class IdleNotifications {
public:
    explicit IdleNotifications(std::chrono::milliseconds timeout)
        : timeout(timeout) {}
    void Idled(std::chrono::steady_clock::time_point now) { idledAt = now; }
    void Resumed() { idledAt.reset(); }
    std::chrono::milliseconds Idle(std::chrono::steady_clock::time_point now) const;

private:
    std::chrono::milliseconds timeout;
    std::optional<std::chrono::steady_clock::time_point> idledAt;
};

} // namespace platform
