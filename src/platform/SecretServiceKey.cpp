#include "platform/SecretServiceKey.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::protection {
namespace {

// A Secret Service that has not answered by then is treated as absent.
constexpr std::chrono::milliseconds SecretServiceDeadline{2000};
constexpr int NameQueryTimeoutMs = 1000;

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

} // namespace

// One conversation with the Secret Service, bounded by one deadline. Service() is null when
// no service answers; keys in locked collections are left alone, since unlocking would put a
// password prompt in front of the operator.
class SecretServiceSession::Conversation {
public:
    Conversation()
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

SecretServiceSession::SecretServiceSession()
    : conversation(std::make_unique<Conversation>()) {}

SecretServiceSession::~SecretServiceSession() = default;

bool SecretServiceSession::Answers() const {
    return conversation->Service() != nullptr;
}

Found SecretServiceSession::LookUp(Key& key) {
    return conversation->LookUp(key);
}

bool SecretServiceSession::Store(const Key& key) {
    return conversation->Store(key);
}

} // namespace platform::protection
