#pragma once

#include "StopProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// An X display of the test's own (Xvfb), ended with it.
class PrivateDisplay {
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay() { StopProcess(server); }

    // Empty on success, else why no display could be started.
    QString Start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return QStringLiteral("Xvfb is not installed");
        // -displayfd: it picks a free display and writes its number once it accepts clients.
        server.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        while (!server.canReadLine() && server.waitForReadyRead(10000)) {
        }
        const QByteArray number = server.readLine().trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb did not start: ") +
                   QString::fromLocal8Bit(server.readAllStandardError());
        display = ':' + number;
        return QString();
    }

    QByteArray Display() const { return display; }

private:
    QProcess server;
    QByteArray display;
};
