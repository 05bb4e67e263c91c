#include "service/ServiceClient.h"

#include "platform/SystemProxy.h"
#include "service/ReplyDecoding.h"
#include "service/ReplyError.h"

#include <QStringDecoder>

#include <curl/curl.h>
#include <curl/header.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Tests change the time-outs on their thread while request threads read them.
std::atomic<std::chrono::milliseconds> connectTimeout{ServiceTimeouts{}.connect};
std::atomic<std::chrono::seconds> readTimeout{ServiceTimeouts{}.read};
std::atomic<std::chrono::milliseconds> totalTimeout{ServiceTimeouts{}.total};

ServiceTimeouts Timeouts() {
    return {connectTimeout.load(), readTimeout.load(), totalTimeout.load()};
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Set once the program leaves: every request in flight ends at its next progress call.
std::atomic<bool> requestsStopped{false};

// Connections, TLS sessions and name lookups outlive the operations that made them, so a tick
// on a warm connection costs one round trip. Cookies are never shared: they belong to their
// operation alone.
class SharedConnections {
public:
    SharedConnections()
        : share(curl_share_init()) {
        if (!share)
            return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~SharedConnections() { curl_share_cleanup(share); }
    SharedConnections(const SharedConnections&) = delete;
    SharedConnections& operator=(const SharedConnections&) = delete;

    CURLSH* Handle() const { return share; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedConnections*>(self)->locks.at(size_t(data)).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedConnections*>(self)->locks.at(size_t(data)).unlock();
    }

    CURLSH* share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

// Never destroyed: the handles of request threads still running as the program ends use it.
SharedConnections& Shared() {
    static auto* shared = new SharedConnections;
    return *shared;
}

// Trusts the CA named by ULMORA_CA_FILE in addition to the system roots curl already loaded.
CURLcode AddExtraCa(CURL*, void* sslContext, void*) {
    const QByteArray caFile = qgetenv("ULMORA_CA_FILE");
    if (caFile.isEmpty())
        return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    return X509_STORE_load_file(store, caFile.constData()) == 1 ? CURLE_OK
                                                                : CURLE_SSL_CACERT_BADFILE;
}

// Room after a reply body for the readers' parser, which reads a little past the end: with it the
// body is read where it was received.
constexpr qsizetype ReplyPadding = qsizetype(simdjson::SIMDJSON_PADDING);

size_t AppendReply(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<QByteArray*>(target);
    const size_t bytes = size * count;
    if (reply->size() + qsizetype(bytes) > MaxReplyBytes)
        return 0; // curl turns this into a write error
    // Grown in few steps, and never past the cap: a kept buffer grows only for a reply larger
    // than those before it.
    const qsizetype needed = reply->size() + qsizetype(bytes) + ReplyPadding;
    if (needed > reply->capacity())
        reply->reserve(std::min(std::max(needed + needed / 4, 2 * reply->capacity()),
                                MaxReplyBytes + ReplyPadding));
    reply->append(data, qsizetype(bytes));
    return bytes;
}

// The buffers that reply bodies are received into, kept from request to request so that a tick
// does not page in a fresh megabyte for its reply. A buffer is taken again once no reply read
// from it is held any more (the readers keep the last one). One far larger than the recent
// replies need is let go, so that a large reply leaves nothing held for long.
class ReceiveBuffers {
public:
    QByteArray Take() {
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto buffer = kept.begin(); buffer != kept.end(); ++buffer) {
            if (buffer->isDetached()) {
                QByteArray taken = std::move(*buffer);
                kept.erase(buffer);
                taken.resize(0); // keeps its capacity
                return taken;
            }
        }
        return {};
    }

    // The body just received; what is read from it shares its buffer.
    void Keep(const QByteArray& body) {
        const std::lock_guard<std::mutex> lock(mutex);
        recentSizes.at(nextRecent) = body.size();
        nextRecent = (nextRecent + 1) % recentSizes.size();
        const qsizetype largest = *std::max_element(recentSizes.cbegin(), recentSizes.cend());
        const qsizetype bound = std::max(AlwaysKeptBytes, 4 * largest + ReplyPadding);
        std::erase_if(kept,
                      [bound](const QByteArray& buffer) { return buffer.capacity() > bound; });
        if (body.capacity() <= bound && kept.size() < MaxKept)
            kept.push_back(body);
    }

private:
    // One for the reply the readers hold, one to receive the next, one for a request beside.
    static constexpr size_t MaxKept = 3;
    static constexpr qsizetype AlwaysKeptBytes = 256 * 1024;

    std::mutex mutex;
    std::vector<QByteArray> kept;
    // The sizes of the last few replies, the tick's among them whatever actions went between.
    std::array<qsizetype, 8> recentSizes{};
    size_t nextRecent = 0;
};

// Never destroyed: a request may end as the program does.
ReceiveBuffers& Buffers() {
    static auto* buffers = new ReceiveBuffers;
    return *buffers;
}

// A received body as the readers take it: decoded into a kept buffer, its padding zeroed, its
// buffer kept for later requests. Throws ServiceFailure for a body that does not decode or
// decodes past the cap.
QByteArray DecodedForReaders(QByteArray reply, const QByteArray& coding, const QByteArray& url) {
    if (!reply.isEmpty() && NamesAContentCoding(coding)) {
        QByteArray decoded = Buffers().Take();
        const std::string failed =
            DecodeReplyBody(coding, reply, decoded, MaxReplyBytes, ReplyPadding);
        Buffers().Keep(reply);
        if (!failed.empty())
            throw ServiceFailure("request to " + url.toStdString() + " failed: " + failed);
        reply = std::move(decoded);
    }
    reply.reserve(reply.size() + ReplyPadding);
    std::fill_n(reply.data() + reply.size(), ReplyPadding, '\0');
    Buffers().Keep(reply);
    return reply;
}

// Fails a request once no byte has moved for the read time-out. curl's own low-speed check
// averages over several seconds, so it would let a silent server hold the window longer.
struct ReadWatch {
    std::chrono::seconds limit;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t received = 0;
    curl_off_t sent = 0;
};

int WatchProgress(void* target, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    if (requestsStopped.load(std::memory_order_relaxed))
        return 1;
    auto* watch = static_cast<ReadWatch*>(target);
    const auto now = std::chrono::steady_clock::now();
    if (received != watch->received || sent != watch->sent) {
        watch->received = received;
        watch->sent = sent;
        watch->lastActivity = now;
        return 0;
    }
    return now - watch->lastActivity >= watch->limit ? 1 : 0;
}

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaders = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Everything a request needs besides its URL and body.
struct RequestState {
    QByteArray reply;
    char errorText[CURL_ERROR_SIZE] = {};
    ReadWatch watch{Timeouts().read};

    // The body decoded from its content coding. Throws ServiceFailure for a body that does not
    // decode or decodes past the cap.
    QByteArray Decoded(CURL* handle, const QByteArray& url) {
        const QByteArray coding = ContentEncoding(handle);
        // An empty body is no coded one, as libcurl took it.
        if (reply.isEmpty() || !NamesAContentCoding(coding))
            return std::move(reply);
        QByteArray decoded;
        const std::string failed = DecodeReplyBody(coding, reply, decoded, MaxReplyBytes, 0);
        if (!failed.empty())
            throw ServiceFailure("request to " + url.toStdString() + " failed: " + failed);
        return decoded;
    }

    // The same as the readers take it (DecodedForReaders).
    QByteArray Received(CURL* handle, const QByteArray& url) {
        return DecodedForReaders(std::move(reply), ContentEncoding(handle), url);
    }

private:
    // The codings of the reply's Content-Encoding headers, in the order they were applied.
    static QByteArray ContentEncoding(CURL* handle) {
        QByteArray codings;
        curl_header* header = nullptr;
        for (size_t index = 0; curl_easy_header(handle, "Content-Encoding", index, CURLH_HEADER, -1,
                                                &header) == CURLHE_OK;
             ++index) {
            if (!codings.isEmpty())
                codings += ',';
            codings += header->value;
            if (index + 1 >= header->amount)
                break;
        }
        return codings;
    }
};

// What every request on a handle has in common; set once, when the handle is made. Resetting
// the handle would drop these and leak the cookie engine's file list each time.
void ApplyHandleSettings(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
    curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, ""); // cookies accepted, kept in memory only
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // The desktop's settings alone choose the proxy (Perform): curl's own reading of no_proxy
    // would second-guess them.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendReply);
    // "" offers every coding this libcurl knows (gzip, deflate, br, zstd as built), so the
    // list follows the system's libcurl; a service that ignores it answers as before. The body
    // comes as it was sent and is decoded here (Received), into the kept buffers and with the
    // decoders' own buffers kept: libcurl's decoders make the brotli decoder's ring buffer anew
    // for every reply, paged in afresh each time. The reply size cap counts the decoded bytes.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (Shared().Handle())
        curl_easy_setopt(handle, CURLOPT_SHARE, Shared().Handle());
}

// Points the handle at this request's own reply buffer, error text and read watch.
void ApplyRequestState(CURL* handle, RequestState& state) {
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state.watch);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state.reply);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, state.errorText);
}

// A request thread's libcurl handle, kept from request to request and from operation to
// operation: a tick makes no new client. The operation whose request runs on it sets its own
// cookies (the handle's are dropped first) and time-outs whenever another one ran there last.
struct ThreadHandle {
    CURL* handle = curl_easy_init();
    std::uint64_t operation = 0;   // whose cookies the handle holds
    std::uint64_t cookiesAsOf = 0; // that operation's cookie changes when they were set

    ThreadHandle() {
        if (handle)
            ApplyHandleSettings(handle);
    }
    ~ThreadHandle() { curl_easy_cleanup(handle); }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
};

std::atomic<std::uint64_t> operationsMade{0};

} // namespace

struct ServiceClient::Operation {
    const std::uint64_t id = ++operationsMade;
    const ServiceTimeouts timeouts = Timeouts();
    // The steps of one operation may run on different threads, one after the other.
    std::mutex mutex;
    std::vector<std::string> cookies; // as libcurl lists them
    std::uint64_t cookieChanges = 0;
};

namespace {

ThreadHandle& ThisThreadsHandle() {
    thread_local ThreadHandle thread;
    if (!thread.handle)
        throw ServiceFailure("cannot create an HTTPS client");
    return thread;
}

// This thread's handle, holding the operation's cookies and time-outs and nothing of another's.
CURL* HandleFor(ServiceClient::Operation& operation) {
    ThreadHandle& thread = ThisThreadsHandle();
    const std::lock_guard<std::mutex> lock(operation.mutex);
    if (thread.operation == operation.id && thread.cookiesAsOf == operation.cookieChanges)
        return thread.handle;
    curl_easy_setopt(thread.handle, CURLOPT_COOKIELIST, "ALL");
    for (const std::string& cookie : operation.cookies)
        curl_easy_setopt(thread.handle, CURLOPT_COOKIELIST, cookie.c_str());
    curl_easy_setopt(thread.handle, CURLOPT_CONNECTTIMEOUT_MS,
                     long(operation.timeouts.connect.count()));
    curl_easy_setopt(thread.handle, CURLOPT_TIMEOUT_MS, long(operation.timeouts.total.count()));
    thread.operation = operation.id;
    thread.cookiesAsOf = operation.cookieChanges;
    return thread.handle;
}

// After a request, failed or not: the cookies the handle now holds are the operation's, for its
// next request on whichever thread.
void KeepCookies(ServiceClient::Operation& operation) {
    ThreadHandle& thread = ThisThreadsHandle();
    curl_slist* list = nullptr;
    curl_easy_getinfo(thread.handle, CURLINFO_COOKIELIST, &list);
    std::vector<std::string> cookies;
    for (const curl_slist* item = list; item; item = item->next)
        cookies.emplace_back(item->data);
    curl_slist_free_all(list);
    const std::lock_guard<std::mutex> lock(operation.mutex);
    if (cookies != operation.cookies) {
        operation.cookies = std::move(cookies);
        ++operation.cookieChanges;
    }
    thread.cookiesAsOf = operation.cookieChanges;
}

std::atomic<int> connectionsOpened{0};

// Runs the prepared request; returns the declared charset of a successful reply.
QByteArray Perform(ServiceClient::Operation& operation, CURL* handle, const QByteArray& url,
                   const RequestState& state) {
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // The proxy the desktop's settings name for this URL, asked for each request so that a
    // change of the settings or a PAC file's answer per URL is followed. "" is a direct
    // connection, which also keeps curl from reading https_proxy itself. Through a proxy the
    // TLS session still runs end to end with the service, checked as without one.
    const QByteArray proxy = platform::CurlProxyFor(url);
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.constData());
    const CURLcode code = curl_easy_perform(handle);
    KeepCookies(operation);
    long connects = 0;
    if (curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
        connectionsOpened.fetch_add(int(connects), std::memory_order_relaxed);
    // A request whose body went out and whose answer then timed out may have been carried out.
    curl_off_t bodySize = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &bodySize);
    const bool timedOutAfterSending =
        !requestsStopped && bodySize > 0 &&
        (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_OPERATION_TIMEDOUT);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw ServiceFailure("request to " + url.toStdString() +
                                 (requestsStopped ? " stopped" : " timed out waiting for data"),
                             timedOutAfterSending);
    if (code != CURLE_OK) {
        const char* detail = state.errorText[0] ? state.errorText : curl_easy_strerror(code);
        throw ServiceFailure("request to " + url.toStdString() + " failed: " + detail,
                             timedOutAfterSending);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        throw ServiceFailure("request to " + url.toStdString() + " answered status " +
                             std::to_string(status));
    char* contentType = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
    return contentType ? QByteArray(contentType) : QByteArray();
}

template <auto Free> struct OpenSslFree {
    template <typename T> void operator()(T* object) const { Free(object); }
};
using X509Owner = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using X509StoreOwner = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;
using X509StoreContextOwner = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;
using AddressOwner = std::unique_ptr<ASN1_OCTET_STRING, OpenSslFree<ASN1_OCTET_STRING_free>>;

// The stack only lends the chain's certificates to the check; their owners free them.
struct X509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using X509StackOwner = std::unique_ptr<STACK_OF(X509), X509StackFree>;

X509Owner CertificateFromDer(const QByteArray& der) {
    const auto* start = reinterpret_cast<const unsigned char*>(der.constData());
    const unsigned char* end = start;
    X509Owner certificate(d2i_X509(nullptr, &end, long(der.size())));
    // Bytes after the certificate mean the item is not one certificate.
    if (certificate && end != start + der.size())
        certificate.reset();
    return certificate;
}

bool LeafIsForHost(X509* leaf, const QString& host) {
    const QByteArray text = host.toUtf8();
    if (AddressOwner(a2i_IPADDRESS(text.constData())))
        return X509_check_ip_asc(leaf, text.constData(), 0) == 1;
    // As in the browser, only the alternative names count, never the subject's common name.
    return X509_check_host(leaf, text.constData(), size_t(text.size()),
                           X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr) == 1;
}

bool ChainVerifies(const QList<QByteArray>& derChain, const QByteArray& caFile,
                   const QString& host) {
    std::vector<X509Owner> chain;
    for (const QByteArray& der : derChain) {
        chain.push_back(CertificateFromDer(der));
        if (!chain.back())
            return false;
    }
    X509StoreOwner store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), caFile.constData()) != 1)
        return false;
    X509StackOwner intermediates(sk_X509_new_null());
    if (!intermediates)
        return false;
    for (size_t i = 1; i < chain.size(); ++i) {
        if (sk_X509_push(intermediates.get(), chain[i].get()) <= 0)
            return false;
    }
    X509* leaf = chain.front().get();
    X509StoreContextOwner context(X509_STORE_CTX_new());
    if (!context)
        return false;
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf, intermediates.get()) != 1)
        return false;
    if (X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) != 1)
        return false;
    // curl lets any certificate of the CA file end a chain, so the page trusts what curl trusts.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return X509_verify_cert(context.get()) == 1 && LeafIsForHost(leaf, host);
}

QByteArray CharsetOf(const QByteArray& contentType) {
    for (QByteArray parameter : contentType.split(';')) {
        parameter = parameter.trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            QByteArray charset = parameter.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            return charset;
        }
    }
    return {};
}

QString DecodeReplyText(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray charset = CharsetOf(contentType);
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    if (!decoder.isValid())
        throw ReplyError("reply in unknown charset " + charset.toStdString());
    return decoder.decode(body);
}

} // namespace

namespace {

ReplyText ReplyOfBody(const QByteArray& body, const QByteArray& contentType, bool padded) {
    const QByteArray charset = CharsetOf(contentType);
    const bool declaredUtf8 =
        charset.isEmpty() ||
        QStringConverter::encodingForName(charset.constData()) == QStringConverter::Utf8;
    // A byte order mark or a fault is left to the decoder, which drops the one and replaces
    // the other as for any reply.
    if (declaredUtf8 && !body.startsWith("\xEF\xBB\xBF") &&
        simdjson::validate_utf8(body.constData(), size_t(body.size())))
        return padded ? ReplyText::FromPaddedUtf8(body, ReplyPadding) : ReplyText::FromUtf8(body);
    return DecodeReplyText(body, contentType);
}

} // namespace

ReplyText ReplyOf(const QByteArray& body, const QByteArray& contentType) {
    return ReplyOfBody(body, contentType, false);
}

ReplyText ReplyAsReceived(const QByteArray& url, QByteArrayView body,
                          const QByteArray& contentEncoding, const QByteArray& contentType) {
    QByteArray received = Buffers().Take();
    // In the pieces libcurl hands its write callback.
    for (qsizetype at = 0; at < body.size(); at += CURL_MAX_WRITE_SIZE) {
        const QByteArrayView piece =
            body.sliced(at, std::min<qsizetype>(CURL_MAX_WRITE_SIZE, body.size() - at));
        if (AppendReply(const_cast<char*>(piece.data()), 1, size_t(piece.size()), &received) !=
            size_t(piece.size()))
            throw ServiceFailure("request to " + url.toStdString() +
                                 " failed: reply larger than the cap");
    }
    return ReplyOfBody(DecodedForReaders(std::move(received), contentEncoding, url), contentType,
                       true);
}

QString ServiceBase() {
    const QString fromEnvironment = qEnvironmentVariable("ULMORA_SERVICE_BASE");
    QString base =
        fromEnvironment.isEmpty() ? QStringLiteral(ULMORA_SERVICE_BASE_DEFAULT) : fromEnvironment;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

ServiceClient::ServiceClient()
    : operation(std::make_unique<Operation>()) {
    InitCurlOnce();
}

ServiceClient::~ServiceClient() = default;

namespace {

struct RawReply {
    QByteArray body;
    QByteArray contentType;
};

// Takes the request's header list and body off the handle as the request ends, however it
// ends: the handle outlives them.
struct PostedBody {
    CURL* handle;
    ~PostedBody() {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    }
};

RawReply PostForm(ServiceClient& client, const QString& path, const QList<FormField>& fields) {
    const MultipartBody body = BuildMultipartBody(fields);
    CURL* handle = HandleFor(client.Own());
    RequestState state;
    state.reply = Buffers().Take();
    ApplyRequestState(handle, state);

    CurlHeaders headers(curl_slist_append(nullptr, "Content-Type: " + body.ContentType()));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    const PostedBody posted{handle};
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.bytes.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.bytes.constData());

    const QByteArray contentType =
        Perform(client.Own(), handle, (ServiceBase() + path).toUtf8(), state);
    return {state.Received(handle, (ServiceBase() + path).toUtf8()), contentType};
}

} // namespace

ReplyText PostToService(ServiceClient& client, const QString& path,
                        const QList<FormField>& fields) {
    const RawReply reply = PostForm(client, path, fields);
    return ReplyOfBody(reply.body, reply.contentType, true);
}

void PostToServiceUnread(ServiceClient& client, const QString& path,
                         const QList<FormField>& fields) {
    PostForm(client, path, fields);
}

QByteArray PictureNameInPath(const QString& name) {
    // A dot segment would be resolved away even escaped, so it is no picture name.
    const QStringList segments = name.split(u'/');
    for (const QString& segment : segments) {
        if (segment == u"." || segment == u"..")
            throw ServiceFailure("not a picture name");
    }
    // Everything a path segment may hold stays as it is, and "/" stays a separator; the rest
    // (space, "?", "#", "%", non-ASCII) is escaped, so the name cannot end the path early.
    return name.toUtf8().toPercentEncoding("/!$&'()*+,;=:@");
}

QByteArray GetServicePicture(ServiceClient& client, const QString& name) {
    const QByteArray path = PictureNameInPath(name);
    CURL* handle = HandleFor(client.Own());
    RequestState state;
    ApplyRequestState(handle, state);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    const QByteArray url = ServiceBase().toUtf8() + "/img/" + path;
    Perform(client.Own(), handle, url, state);
    return state.Decoded(handle, url);
}

void StopAllRequests() {
    requestsStopped = true;
}

bool VerifiesWithExtraCa(const QList<QByteArray>& derChain, const QString& host) {
    const QByteArray caFile = qgetenv("ULMORA_CA_FILE");
    if (caFile.isEmpty() || derChain.isEmpty() || host.isEmpty())
        return false;
    const bool verifies = ChainVerifies(derChain, caFile, host);
    // A refused chain leaves its reasons queued on this thread, where the next TLS user of
    // OpenSSL would take them for its own.
    ERR_clear_error();
    return verifies;
}

void SetServiceTimeoutsForTests(std::optional<ServiceTimeouts> timeouts) {
    const ServiceTimeouts chosen = timeouts.value_or(ServiceTimeouts{});
    connectTimeout = chosen.connect;
    readTimeout = chosen.read;
    totalTimeout = chosen.total;
}

int ServiceConnectionsOpened() {
    return connectionsOpened.load(std::memory_order_relaxed);
}
