#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

// One console per user: the first start listens on a socket only this user can reach; a later
// start finds it, asks the running console to come to the front and ends. Both ends check that
// the other is the same user before they trust it. A start that only
// asks the running console to quit does not claim anything.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // name: the socket's name; tests give their own.
    explicit SingleInstance(QString name = DefaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's console; false when another one runs and was
    // asked to come to the front.
    bool Claim();

    // Asks the running console, if one runs, to quit; false when none answered.
    bool AskRunningConsoleToQuit();

    // In the user's runtime folder where there is one, else in a folder of the user's own (mode
    // 0700) in the temporary folder; empty when no such folder can be had, and then the console
    // runs without watching for a second start.
    static QString DefaultName();
    // The same for the given folders; runtimeFolder is empty where there is none.
    static QString DefaultNameIn(const QString& runtimeFolder, const QString& temporaryFolder);

Q_SIGNALS:
    // A later start asked for the console.
    void activationRequested();
    // A later start asked the console to quit.
    void quitRequested();

private:
    bool AskRunningConsole(const QByteArray& request);

    QString name;
    QLocalServer* server = nullptr;
};

} // namespace platform
