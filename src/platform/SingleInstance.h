#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

// One console per user: the first start listens on a socket only this user can reach; a later
// start finds it, asks the running console to come to the front and ends. A start that only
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

    // In the user's runtime folder where there is one, else a name with the user's id.
    static QString DefaultName();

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
