#include "platform/KeyFile.h"

#include "platform/DataProtectionFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::protection {
namespace {

QString KeyFolder() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + u"/Ulmora"_s;
}

// Closes the descriptor it owns.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0)
            close(fd);
    }

    int Get() const { return fd; }

private:
    int fd;
};

// Whether a key file or its folder, opened without following a link, may be used: it must be
// ours and of the kind expected. What others could reach is made private first.
bool MayUseKeyPath(int fd, const QString& path, mode_t kind, mode_t privateMode) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != kind) {
        qWarning("%s is not a plain %s and is not used", qPrintable(path),
                 kind == S_IFDIR ? "folder" : "file");
        return false;
    }
    if (info.st_uid != geteuid()) {
        qWarning("%s belongs to another user and is not used", qPrintable(path));
        return false;
    }
    if ((info.st_mode & 07077) != 0) {
        if (fchmod(fd, privateMode) != 0) {
            qWarning("Others can reach %s and it cannot be made private: %s", qPrintable(path),
                     std::strerror(errno));
            return false;
        }
        qWarning("Others could reach %s; it is private again", qPrintable(path));
    }
    return true;
}

// Opens path (its file name alone in folderFd, unless that is AT_FDCWD) without following a
// symbolic link at its end, and tells why when it cannot.
int OpenNoLink(int folderFd, const QString& path, int flags, KeyFileState& state) {
    const QString name = folderFd == AT_FDCWD ? path : QFileInfo(path).fileName();
    const int fd = openat(folderFd, QFile::encodeName(name).constData(),
                          flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    const int error = errno;
    if (fd >= 0) {
        state = KeyFileState::Key;
    } else if (error == ENOENT) {
        state = KeyFileState::Missing;
    } else if (error == ELOOP) {
        state = KeyFileState::Refused;
        qWarning("%s is a symbolic link and is not used", qPrintable(path));
    } else {
        state = KeyFileState::Damaged;
        qWarning("Cannot open %s: %s", qPrintable(path), std::strerror(error));
    }
    return fd;
}

// The key folder, opened and checked; -1 when it is missing or refused (state tells which).
int OpenKeyFolder(KeyFileState& state) {
    const QString folder = KeyFolder();
    const int fd = OpenNoLink(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY, state);
    if (fd < 0) {
        if (state == KeyFileState::Damaged) // not a folder, or not ours to open
            state = KeyFileState::Refused;
        return -1;
    }
    if (!MayUseKeyPath(fd, folder, S_IFDIR, 0700)) {
        close(fd);
        state = KeyFileState::Refused;
        return -1;
    }
    return fd;
}

} // namespace

KeyFileRead ReadKeyFile() {
    const QString path = KeyFilePath();
    if (path.isEmpty())
        return {KeyFileState::Missing, std::nullopt};
    KeyFileState state = KeyFileState::Missing;
    const FileDescriptor folder(OpenKeyFolder(state));
    if (folder.Get() < 0)
        return {state, std::nullopt};
    const FileDescriptor file(OpenNoLink(folder.Get(), path, O_RDONLY, state));
    if (file.Get() < 0)
        return {state, std::nullopt};
    if (!MayUseKeyPath(file.Get(), path, S_IFREG, 0600))
        return {KeyFileState::Refused, std::nullopt};

    std::array<unsigned char, KeySize + 1> content{};
    ssize_t size = 0;
    while (size < ssize_t(content.size())) {
        const ssize_t got = read(file.Get(), content.data() + size, content.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += got;
    }
    KeyFileRead result{KeyFileState::Damaged, std::nullopt};
    if (size == KeySize) {
        result = {KeyFileState::Key, Key()};
        std::memcpy(result.key->bytes.data(), content.data(), KeySize);
    } else {
        qWarning("The key file %s is damaged and is not used", qPrintable(path));
    }
    OPENSSL_cleanse(content.data(), content.size());
    return result;
}

namespace {

void MakePrivateFolder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return;
    const QFileInfo info(folder);
    const QDir parent(info.absolutePath());
    const bool made =
        QDir().mkpath(parent.path()) &&
        parent.mkdir(info.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Another instance may have made it meanwhile.
    if (!made && !QFileInfo(folder).isDir())
        throw DataProtectionFailure("cannot create the key folder " + folder.toStdString());
}

} // namespace

[[noreturn]] void RefuseKeyFile(const QString& path) {
    throw DataProtectionFailure("the key file " + path.toStdString() +
                                " or its folder is not safe to use");
}

// Writes a fresh key under a temporary name (mkostemp creates it 0600) and links it into
// place, so a reader never sees half a key and two starting programs agree on one key.
Key CreateKeyFile() {
    const QString path = KeyFilePath();
    if (path.isEmpty())
        throw DataProtectionFailure("no data directory for the key file");
    MakePrivateFolder(KeyFolder());
    KeyFileState folderState = KeyFileState::Missing;
    if (FileDescriptor(OpenKeyFolder(folderState)).Get() < 0)
        RefuseKeyFile(path);

    Key key = NewKey();
    QByteArray tempName = QFile::encodeName(path) + ".XXXXXX";
    const int fd = mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0)
        throw DataProtectionFailure("cannot create the key file " + path.toStdString() + ": " +
                                    std::strerror(errno));
    const bool written = write(fd, key.bytes.data(), KeySize) == KeySize && fsync(fd) == 0;
    close(fd);
    const QByteArray finalName = QFile::encodeName(path);
    std::optional<Key> result;
    bool refused = false;
    if (written) {
        if (link(tempName.constData(), finalName.constData()) == 0) {
            result = key;
        } else if (errno == EEXIST) {
            // Another instance was quicker: its key is the one. A file that is not ours stays.
            KeyFileRead there = ReadKeyFile();
            result = there.key;
            refused = there.state == KeyFileState::Refused;
            if (!result && !refused && rename(tempName.constData(), finalName.constData()) == 0)
                result = key; // the file there held no usable key
        }
    }
    unlink(tempName.constData());
    if (refused)
        RefuseKeyFile(path);
    if (!result)
        throw DataProtectionFailure("cannot write the key file " + path.toStdString());
    return *result;
}

} // namespace platform::protection

namespace platform {

QString KeyFilePath() {
    const QString folder = protection::KeyFolder();
    return folder.isEmpty() ? QString() : folder + u"/cookie.key"_s;
}

} // namespace platform
