#pragma once

#include "service/FormFields.h"

#include "service/ReplyText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// A request that brought no reply: no connection, a time-out, TLS or certificate failure,
// an error status. The text never holds a form field's value.
class ServiceFailure : public std::runtime_error {
public:
    explicit ServiceFailure(const std::string& what, bool outcomeUnknown = false)
        : std::runtime_error(what)
        , outcomeUnknown(outcomeUnknown) {}

    // The request went out whole but its answer never came: the service may have done it.
    bool OutcomeUnknown() const { return outcomeUnknown; }

private:
    bool outcomeUnknown;
};

// Scheme and host of the service, no trailing "/": the built-in value unless the environment
// variable ULMORA_SERVICE_BASE names another.
QString ServiceBase();

// The client of one operation (a sign-in, a user action, one update tick): its requests share
// its cookies, and nothing of it (cookies included) outlives it. The requests run on whichever
// request thread is free, each on its thread's own kept libcurl handle, which takes this
// operation's cookies and time-outs for the request and no other operation's.
class ServiceClient {
public:
    ServiceClient();
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    struct Operation; // its time-outs and cookies
    Operation& Own() { return *operation; }

private:
    std::unique_ptr<Operation> operation;
};

// Posts the fields in order as a fresh multipart body to ServiceBase() + path and returns the
// reply (ReplyOf); throws ServiceFailure, or ReplyError for a reply in a charset that cannot be
// decoded.
ReplyText PostToService(ServiceClient& client, const QString& path, const QList<FormField>& fields);

// The same for a request whose reply the console does not read: any reply that arrives counts,
// whatever its charset.
void PostToServiceUnread(ServiceClient& client, const QString& path,
                         const QList<FormField>& fields);

// The reply body as text in the charset its content type declares (UTF-8 when none is), kept as
// it came when it is valid UTF-8 already; ReplyError for a charset the console does not know.
ReplyText ReplyOf(const QByteArray& body, const QByteArray& contentType);

// The reply the readers get for a body that came to a request for url with these headers: taken
// into the kept receive buffers as it arrives, decoded from its content coding into another and
// padded, exactly as PostToService hands it on. For measuring what a reply costs without a
// connection. Throws ServiceFailure as a request would for a body that does not decode.
ReplyText ReplyAsReceived(const QByteArray& url, QByteArrayView body,
                          const QByteArray& contentEncoding, const QByteArray& contentType);

// True only when ULMORA_CA_FILE names a CA file, the chain (leaf first, DER) leads from the leaf
// to one of that file's certificates alone, valid now for a TLS server, and the leaf is issued
// for host (a name, or an address in its text form). The engine of the chat page knows only the
// system roots; this is how it learns the console's extra CA.
bool VerifiesWithExtraCa(const QList<QByteArray>& derChain, const QString& host);

// The picture name as it goes after "/img/": characters allowed in a URL path (and "/") kept,
// the others percent-encoded. Throws ServiceFailure for a name with a dot segment, which would
// lead out of the folder.
QByteArray PictureNameInPath(const QString& name);

// GET ServiceBase() + "/img/" + the name in its path form; returns the raw bytes; throws
// ServiceFailure.
QByteArray GetServicePicture(ServiceClient& client, const QString& name);

// Every request in flight or still to come fails at once; the program calls it as it leaves.
void StopAllRequests();

// How many connections the program's requests have opened so far: with connections kept between
// requests it stays small however many requests went.
int ServiceConnectionsOpened();

struct ServiceTimeouts {
    std::chrono::milliseconds connect{10000};
    std::chrono::seconds read{10}; // no byte for this long fails the request
    // However the peer drips its bytes, no request takes longer than this.
    std::chrono::milliseconds total{30000};
};

// Tests shorten the time-outs; std::nullopt restores the real ones.
void SetServiceTimeoutsForTests(std::optional<ServiceTimeouts> timeouts);

// Replies larger than this are failures rather than memory exhaustion.
inline constexpr qsizetype MaxReplyBytes = 64 * 1024 * 1024;
