#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

constexpr int AnswerWaitMs = 1000;
const QByteArray ShowRequest = "show\n";
const QByteArray QuitRequest = "quit\n";

// Whoever is at the other end of a connected local socket must be this user: a socket of the
// same name may belong to someone else (a shared folder, a squatter).
bool PeerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::getuid();
}

// A folder only this user can enter, made where it is missing; empty when the one found is not
// such a folder (another user's, a link, open to others).
QString PrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat found {};
    if (::lstat(native.constData(), &found) != 0 || !S_ISDIR(found.st_mode) ||
        found.st_uid != ::getuid() || (found.st_mode & 077) != 0)
        return {};
    return path;
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultName() {
    return DefaultNameIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                         QDir::tempPath());
}

QString SingleInstance::DefaultNameIn(const QString& runtimeFolder,
                                      const QString& temporaryFolder) {
    if (!runtimeFolder.isEmpty())
        return QDir(runtimeFolder).filePath(u"ulmora-console"_s);
    // No runtime folder (Qt found none of the user's own): a private folder of the user's own
    // in the shared temporary one, never a name anyone could take there first.
    const QString folder =
        PrivateFolder(QDir(temporaryFolder).filePath(u"ulmora-"_s + QString::number(::getuid())));
    return folder.isEmpty() ? QString() : QDir(folder).filePath(u"console"_s);
}

bool SingleInstance::Claim() {
    if (name.isEmpty()) {
        qWarning("cannot watch for a second start of the console: no private folder for its "
                 "socket");
        return true;
    }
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
            if (!PeerIsThisUser(peer->socketDescriptor())) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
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
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(AnswerWaitMs))
        return false;
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        qWarning("the console's socket belongs to another user; it is not asked anything");
        return false;
    }
    socket.write(request);
    socket.waitForBytesWritten(AnswerWaitMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace platform
