#include "platform/DataProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// Layout of protected bytes: magic, version, nonce, tag, ciphertext. Magic and version are
// authenticated too, so a changed header fails like a changed ciphertext.
constexpr std::array<char, 4> Magic{'U', 'L', 'D', 'P'};
constexpr char Version = 1;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
constexpr int KeySize = 32;
constexpr qsizetype AadSize = qsizetype(Magic.size()) + 1;
constexpr qsizetype HeaderSize = AadSize + NonceSize + TagSize;

// A Secret Service that has not answered by then is treated as absent.
constexpr std::chrono::milliseconds SecretServiceDeadline{2000};
constexpr int NameQueryTimeoutMs = 1000;

std::optional<KeyStore> pinnedStore;

struct Key {
    std::array<unsigned char, KeySize> bytes{};

    Key() = default;
    Key(const Key&) = default;
    Key& operator=(const Key&) = default;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

Key NewKey() {
    Key key;
    if (RAND_bytes(key.bytes.data(), KeySize) != 1)
        throw DataProtectionFailure("no random bytes for a new key");
    return key;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* Bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* Bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

QByteArray Encrypt(const Key& key, const QByteArray& plain) {
    QByteArray out(HeaderSize + plain.size(), Qt::Uninitialized);
    std::memcpy(out.data(), Magic.data(), Magic.size());
    out[Magic.size()] = Version;
    unsigned char* nonce = Bytes(out) + AadSize;
    unsigned char* tag = nonce + NonceSize;
    unsigned char* cipherText = tag + TagSize;
    if (RAND_bytes(nonce, NonceSize) != 1)
        throw DataProtectionFailure("no random bytes for a nonce");

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool sealed =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, Bytes(out), int(AadSize)) == 1 &&
        EVP_EncryptUpdate(context.get(), cipherText, &length, Bytes(plain), int(plain.size())) ==
            1 &&
        EVP_EncryptFinal_ex(context.get(), cipherText + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
    if (!sealed)
        throw DataProtectionFailure("encryption failed");
    return out;
}

bool HasOurHeader(const QByteArray& data) {
    return data.size() >= HeaderSize &&
           std::memcmp(data.constData(), Magic.data(), Magic.size()) == 0 &&
           data[Magic.size()] == Version;
}

std::optional<QByteArray> Decrypt(const Key& key, const QByteArray& data) {
    const unsigned char* nonce = Bytes(data) + AadSize;
    const unsigned char* tag = nonce + NonceSize;
    const unsigned char* cipherText = tag + TagSize;
    const int cipherSize = int(data.size() - HeaderSize);
    QByteArray plain(cipherSize, Qt::Uninitialized);
    // The tag is only read by OpenSSL, whatever the signature says.
    auto* expectedTag = const_cast<unsigned char*>(tag);

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, Bytes(data), int(AadSize)) == 1 &&
        EVP_DecryptUpdate(context.get(), Bytes(plain), &length, cipherText, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, expectedTag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), Bytes(plain) + length, &length) == 1;
    if (!opened) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return std::nullopt;
    }
    return plain;
}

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

enum class KeyFileState { Key, Missing, Damaged, Refused };

struct KeyFileRead {
    KeyFileState state;
    std::optional<Key> key;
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

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GVariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GHashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ObjectListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// Owns the GError a call reports through its out-parameter.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error)
            g_error_free(error);
    }

    GError** Out() { return &error; }
    QByteArray Message() const { return error ? QByteArray(error->message) : QByteArray(); }

private:
    GError* error = nullptr;
};

// Cancels every call made with Cancellable() once the deadline has passed, so a Secret
// Service that stopped answering costs at most that long.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable(g_cancellable_new())
        , watcher([this, limit] {
            std::unique_lock lock(mutex);
            if (!finishedChanged.wait_for(lock, limit, [this] { return finished; }))
                g_cancellable_cancel(cancellable.get());
        }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        finishedChanged.notify_one();
        watcher.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* Cancellable() const { return cancellable.get(); }

private:
    GObjectPtr<GCancellable> cancellable;
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    std::thread watcher;
};

const SecretSchema* KeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.ulmora.Console.CookieKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::unique_ptr<GHashTable, GHashTableDeleter> KeyAttributes() {
    return std::unique_ptr<GHashTable, GHashTableDeleter>(
        secret_attributes_build(KeySchema(), "purpose", "cookie", nullptr));
}

// The session bus exactly as GLib will find it when libsecret asks, or empty where GLib would
// autolaunch one (dbus-launch starts a bus that outlives the console): then there is no Secret
// Service for us.
QByteArray SessionBusAddress() {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // GLib tries the entries in order, so an autolaunch one is reached when those before it
        // fail.
        for (const QByteArray& entry : address.split(';')) {
            if (entry.trimmed().startsWith("autolaunch:"))
                return QByteArray();
        }
        return address;
    }
    // GLib reads the runtime folder once per process; the socket it finds there must be the
    // one the environment names now, or it would be a bus we did not ask about.
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty() || runtimeDir != QByteArray(g_get_user_runtime_dir()))
        return QByteArray();
    const QByteArray socket = runtimeDir + "/bus";
    struct stat info {};
    if (stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid())
        return QByteArray();
    gchar* escaped = g_dbus_address_escape_value(socket.constData());
    const QByteArray address = "unix:path=" + QByteArray(escaped);
    g_free(escaped);
    return address;
}

bool NameHasOwner(GDBusConnection* bus, const char* name, GCancellable* cancellable) {
    std::unique_ptr<GVariant, GVariantDeleter> reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        NameQueryTimeoutMs, cancellable, nullptr));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// Asked on a connection of its own, so the answer is about the bus the environment names now.
bool SecretServiceRunning(GCancellable* cancellable) {
    const QByteArray address = SessionBusAddress();
    if (address.isEmpty())
        return false;
    GObjectPtr<GDBusConnection> probe(g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, nullptr));
    if (!probe)
        return false;
    const bool running = NameHasOwner(probe.get(), "org.freedesktop.secrets", cancellable);
    g_dbus_connection_close_sync(probe.get(), nullptr, nullptr);
    return running;
}

enum class Found { Key, Missing, Unusable };

// One conversation with the Secret Service, bounded by one deadline. Service() is null when
// no service answers; keys in locked collections are left alone, since unlocking would put a
// password prompt in front of the operator.
class SecretServiceSession {
public:
    SecretServiceSession()
        : deadline(SecretServiceDeadline) {
        if (!SecretServiceRunning(deadline.Cancellable()))
            return;
        // The console must outlive a session bus that goes away, so the shared connection
        // that libsecret talks over may not end the process when it closes.
        GObjectPtr<GDBusConnection> bus(
            g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.Cancellable(), nullptr));
        if (!bus)
            return;
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        ErrorSlot error;
        // A fresh instance each time: the shared one keeps talking to a keyring daemon that
        // has since been restarted.
        service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                               SECRET_SERVICE_OPEN_SESSION, deadline.Cancellable(),
                                               error.Out()));
        if (!service)
            qWarning("The Secret Service does not answer: %s", error.Message().constData());
    }

    SecretService* Service() const { return service.get(); }

    Found LookUp(Key& key) {
        ErrorSlot error;
        std::unique_ptr<GList, ObjectListDeleter> items(secret_service_search_sync(
            service.get(), KeySchema(), KeyAttributes().get(), SECRET_SEARCH_LOAD_SECRETS,
            deadline.Cancellable(), error.Out()));
        if (!items) {
            if (!error.Message().isEmpty()) {
                qWarning("The Secret Service search failed: %s", error.Message().constData());
                return Found::Unusable;
            }
            return Found::Missing;
        }
        auto* item = static_cast<SecretItem*>(items->data);
        if (secret_item_get_locked(item))
            return Found::Unusable;
        std::unique_ptr<SecretValue, SecretValueDeleter> value(secret_item_get_secret(item));
        gsize size = 0;
        const gchar* bytes = value ? secret_value_get(value.get(), &size) : nullptr;
        if (!bytes || size != KeySize) {
            qWarning("The key in the Secret Service is damaged and is not used");
            return Found::Unusable;
        }
        std::memcpy(key.bytes.data(), bytes, KeySize);
        return Found::Key;
    }

    bool Store(const Key& key) {
        ErrorSlot error;
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
            deadline.Cancellable(), error.Out()));
        if (!collection || secret_collection_get_locked(collection.get()))
            return false;
        std::unique_ptr<SecretValue, SecretValueDeleter> value(secret_value_new(
            reinterpret_cast<const gchar*>(key.bytes.data()), KeySize, "application/octet-stream"));
        GObjectPtr<SecretItem> item(secret_item_create_sync(
            collection.get(), KeySchema(), KeyAttributes().get(), "Ulmora sign-in cookie key",
            value.get(), SECRET_ITEM_CREATE_REPLACE, deadline.Cancellable(), error.Out()));
        if (!item)
            qWarning("The Secret Service did not keep the key: %s", error.Message().constData());
        return bool(item);
    }

private:
    Deadline deadline;
    GObjectPtr<SecretService> service;
};

bool MayUse(KeyStore store) {
    return !pinnedStore || *pinnedStore == store;
}

// The key new data is protected with: the Secret Service's when it answers (making it there on
// first use), else the key file's.
Key PrimaryKey() {
    if (MayUse(KeyStore::SecretService)) {
        SecretServiceSession session;
        if (session.Service()) {
            Key key;
            const Found found = session.LookUp(key);
            if (found == Found::Key)
                return key;
            if (found == Found::Missing) {
                key = NewKey();
                if (session.Store(key))
                    return key;
            }
        }
        if (!MayUse(KeyStore::KeyFile))
            throw DataProtectionFailure("no Secret Service keeps the key");
    }
    KeyFileRead file = ReadKeyFile();
    if (file.key)
        return *file.key;
    if (file.state == KeyFileState::Refused)
        RefuseKeyFile(KeyFilePath());
    return CreateKeyFile();
}

// Every key this user has; data protected while the Secret Service was away stays readable
// once it is back, and the other way round.
std::vector<Key> KnownKeys() {
    std::vector<Key> keys;
    if (MayUse(KeyStore::SecretService)) {
        SecretServiceSession session;
        Key key;
        if (session.Service() && session.LookUp(key) == Found::Key)
            keys.push_back(key);
    }
    if (MayUse(KeyStore::KeyFile)) {
        if (std::optional<Key> key = ReadKeyFile().key)
            keys.push_back(*key);
    }
    return keys;
}

} // namespace

QByteArray ProtectForUser(const QByteArray& plain) {
    return Encrypt(PrimaryKey(), plain);
}

std::optional<QByteArray> UnprotectForUser(const QByteArray& protectedBytes) {
    if (!HasOurHeader(protectedBytes))
        return std::nullopt;
    for (const Key& key : KnownKeys()) {
        if (std::optional<QByteArray> plain = Decrypt(key, protectedBytes))
            return plain;
    }
    return std::nullopt;
}

QString KeyFilePath() {
    const QString folder = KeyFolder();
    return folder.isEmpty() ? QString() : folder + u"/cookie.key"_s;
}

void SetKeyStoreForTests(std::optional<KeyStore> store) {
    pinnedStore = store;
}

} // namespace platform
