/*
 * Runs a dbus-daemon as a child process and reads the address it prints, which clients then use to
 * connect.
 */
#pragma once

#include "StopProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// A session message bus of the test's own, ended with it.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() { StopProcess(bus); }

    // Empty on success, else why no bus could be started.
    QString Start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        bus.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
        // Each wait gives the daemon 10 seconds for more output; the loop ends at a full line, or
        // when a wait fails because time ran out or the daemon exited.
        while (!bus.canReadLine() && bus.waitForReadyRead(10000)) {
        }
        address = bus.readLine().trimmed();
        // Nothing was read, so what the daemon wrote to stderr serves as the reason.
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon did not start: ") +
                   QString::fromLocal8Bit(bus.readAllStandardError());
        return QString();
    }

    QByteArray Address() const { return address; }

private:
    QProcess bus;
    QByteArray address;
};
