#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

constexpr int AnswerWaitMs = 1000;
const QByteArray ShowRequest = "show\n";
const QByteArray QuitRequest = "quit\n";

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(u"ulmora-console"_s);
    return u"ulmora-console-"_s + QString::number(getuid());
}

bool SingleInstance::Claim() {
    if (AskRunningConsole(ShowRequest))
        return false;
    server = new QLocalServer(this);
    // Only this user may ask this console for anything.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by a console that crashed answers nobody: it is taken over.
    if (!server->listen(name)) {
        QLocalServer::removeServer(name);
        if (!server->listen(name)) {
            qWarning("cannot watch for a second start of the console: %s",
                     qPrintable(server->errorString()));
            return true;
        }
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine())
                    return;
                const QByteArray request = peer->readLine(64);
                if (request == ShowRequest)
                    Q_EMIT activationRequested();
                else if (request == QuitRequest)
                    Q_EMIT quitRequested();
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::AskRunningConsoleToQuit() {
    return AskRunningConsole(QuitRequest);
}

bool SingleInstance::AskRunningConsole(const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(AnswerWaitMs))
        return false;
    socket.write(request);
    socket.waitForBytesWritten(AnswerWaitMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace platform
