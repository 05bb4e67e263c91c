// GNOME's idle monitor, on X11 and Wayland alike. The bus is never waited for: each question is
// sent when the last one is answered, and the newest answer, aged since it came, is the idle time.

#include "platform/IdleTime.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {

namespace {

class MutterIdle : public QObject, public IdleSource {
public:
    MutterIdle(const QDBusConnection& bus, SteadyClock clock)
        : bus(bus)
        , clock(std::move(clock))
        , failed(!bus.isConnected()) {}

    Answer Ask() override {
        if (failed)
            return {State::Failed};
        if (!asking)
            AskBus();
        if (!answer)
            return {State::NotYet};
        const auto aged =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock() - answeredAt);
        return {State::Answers, answer->idle + std::max(aged, std::chrono::milliseconds(0))};
    }

    QString Name() const override { return QStringLiteral("GNOME idle monitor"); }

private:
    void AskBus() {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.IdleMonitor"),
            QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
        asking = true;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    asking = false;
                    const QDBusPendingReply<quint64> reply = *finished;
                    // No owner, no such method, or no answer within the bus's time-out.
                    if (reply.isError()) {
                        failed = true;
                        return;
                    }
                    answer = Answer{State::Answers, std::chrono::milliseconds(reply.value())};
                    answeredAt = clock();
                });
    }

    QDBusConnection bus;
    SteadyClock clock;
    bool failed;
    bool asking = false;
    std::optional<Answer> answer;
    std::chrono::steady_clock::time_point answeredAt;
};

} // namespace

std::unique_ptr<IdleSource> MutterIdleSource(const QDBusConnection& sessionBus, SteadyClock clock) {
    return std::make_unique<MutterIdle>(sessionBus, std::move(clock));
}

} // namespace platform
