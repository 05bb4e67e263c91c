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
    if (AskRunningConsole())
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
                if (peer->readLine(64) == ShowRequest)
                    Q_EMIT activationRequested();
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::AskRunningConsole() {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(AnswerWaitMs))
        return false;
    socket.write(ShowRequest);
    socket.waitForBytesWritten(AnswerWaitMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace platform
