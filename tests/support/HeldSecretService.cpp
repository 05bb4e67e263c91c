/*
 * Plays a Secret Service that hangs: it joins a private bus, takes the service's name and leaves
 * callers waiting. A message filter parks incoming method calls in a list on GDBus's thread, while
 * the test's thread counts them and later answers them with errors, so one mutex guards the list
 * and the flag. Start() must come first, since it makes the Holder that counting and releasing
 * use.
 */
#include "HeldSecretService.h"

#include <gio/gio.h>

#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

struct HeldSecretService::Holder {
    GDBusConnection* connection = nullptr;
    guint filter = 0;
    mutable std::mutex mutex;
    std::vector<GDBusMessage*> held;
    bool released = false;

    // Uses up the caller's reference to the call. Sending takes no ownership of the reply, so that
    // is released here too.
    void Refuse(GDBusMessage* call) {
        GDBusMessage* reply = g_dbus_message_new_method_error(
            call, "org.freedesktop.DBus.Error.Failed", "%s", "the stand-in refuses");
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                       nullptr);
        g_object_unref(reply);
        g_object_unref(call);
    }

    // Runs on GDBus's own thread for every message that reaches the stand-in.
    static GDBusMessage* Filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer data) {
        // Replies must pass through: Start()'s own RequestName call waits for one on this
        // connection.
        if (!incoming ||
            g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        auto* self = static_cast<Holder*>(data);
        std::lock_guard lock(self->mutex);
        if (self->released)
            self->Refuse(message);
        else
            self->held.push_back(message);
        return nullptr; // handled here: the reference is ours
    }

    // Calls still held are dropped without a reply. Release() empties the list when it runs, so
    // none is released twice.
    ~Holder() {
        if (!connection)
            return;
        g_dbus_connection_remove_filter(connection, filter);
        for (GDBusMessage* call : held)
            g_object_unref(call);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};

HeldSecretService::HeldSecretService() = default;

HeldSecretService::~HeldSecretService() = default;

QString HeldSecretService::Start() {
    if (const QString why = bus.Start(); !why.isEmpty())
        return why;
    const QByteArray address = bus.Address();

    holder = std::make_unique<Holder>();
    GError* error = nullptr;
    holder->connection = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!holder->connection) {
        const QString why = QString::fromUtf8(error->message);
        g_error_free(error);
        return u"no connection to the private bus: "_s + why;
    }
    g_dbus_connection_set_exit_on_close(holder->connection, FALSE);
    // The filter goes in before the name is requested, so no call sent to the name can slip past
    // it.
    holder->filter =
        g_dbus_connection_add_filter(holder->connection, &Holder::Filter, holder.get(), nullptr);
    // 0x4: do not queue; the answer 1 says the name is ours.
    GVariant* reply = g_dbus_connection_call_sync(
        holder->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0x4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    // Stays 0 when the call fails, which ends in the same error as the bus's 3 for a name already
    // owned.
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    return result == 1 ? QString() : u"the Secret Service's name could not be taken"_s;
}

int HeldSecretService::HeldCalls() const {
    std::lock_guard lock(holder->mutex);
    return int(holder->held.size());
}

void HeldSecretService::Release() {
    // The lock spans the whole switch: a call arriving meanwhile waits in Filter, then finds the
    // flag set and is refused.
    std::lock_guard lock(holder->mutex);
    holder->released = true;
    for (GDBusMessage* call : holder->held)
        holder->Refuse(call);
    holder->held.clear();
}
