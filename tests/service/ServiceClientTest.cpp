/*
 * Sends requests to a local RecordingServer and compares what arrives, byte for byte for the form
 * bodies, with expectations written out here. A test sets the server's reply, calls an endpoint
 * function with a ServiceClient, then reads the recorded requests or the decoded reply; failures
 * surface as ServiceFailure. The fixture sets the global CookieValue before each of its tests and
 * drops time-out overrides after it, because both would carry over. Further groups check cookies
 * and connections across clients and threads, reuse of the receive buffer, picture paths,
 * certificate trust through ULMORA_CA_FILE, and the base address setting.
 */
#include "ProcessStatus.h"
#include "ScopedEnvironment.h"
#include "RecordingServer.h"

#include "platform/FreedMemory.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QFile>
#include <QStringEncoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The cookie the requests of the running test carry, as the console's session would.
QString CookieValue = QStringLiteral("0");

// `utf8` chooses the part's headers and converts nothing: `bytes` is already encoded and includes
// the line end that closes a non-empty value.
struct Part {
    const char* name;
    bool utf8;
    std::string bytes; // the part's body as it must be on the wire
};

// The body the console must send, written out independently of the encoder.
std::string ExpectedBody(const std::string& boundary, const std::vector<Part>& parts) {
    // For boundary "b" and one part "userid" with the bytes of "17" and a line end, this gives
    // "--b", three header lines, an empty line, "17" and the closing "--b--". A part with no bytes
    // has the next boundary directly after its empty line.
    std::string body;
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\n";
        body += std::string("Content-Disposition: form-data; name=\"") + part.name + "\"\r\n";
        body += part.utf8 ? "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n"
                          : "Content-Type: text/plain\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n";
        body += "\r\n" + part.bytes;
    }
    return body + "--" + boundary + "--\r\n";
}

std::string BoundaryOf(const std::string& contentType) {
    const std::string prefix = "multipart/form-data; boundary=";
    return contentType.rfind(prefix, 0) == 0 ? contentType.substr(prefix.size()) : std::string();
}

class ServiceRequests : public testing::Test {
protected:
    void SetUp() override {
        CookieValue = u"0"_s;
        // The "=" has to be escaped in quoted-printable, so a request with this cookie also proves
        // that the field was encoded: it arrives as ck=3D9.
        CookieValue = u"ck=9"_s;
    }
    void TearDown() override { SetServiceTimeoutsForTests(std::nullopt); }

    RecordingServer server;
};

struct EndpointCase {
    const char* label;
    std::function<void(ServiceClient&)> call;
    const char* path;
    std::vector<Part> parts;
};

TEST_F(ServiceRequests, EveryEndpointSendsItsFieldsInOrderWithTheirEncodings) {
    const std::string cookie = "ck=3D9\r\n";
    // Quoted-printable lines are limited to 76 characters, so the encoder splits the value: 70
    // characters, then "=" as a soft break that a decoder removes. The second lastmsgtime is thus
    // cut after its "l".
    const std::string longTimes =
        "[{\"userid\":\"17\",\"lastmsgtime\":\"2020-06-30 07:53:05\"},{\"userid\":\"42\",\"l=\r\n"
        "astmsgtime\":\"2020-06-30 07:53:06\"}]\r\n";
    // In the first row the password shows the rules for plain parts: "=" becomes =3D, é becomes
    // the single Latin-1 byte =E9, and Ж, which that charset lacks, becomes "?". Parts marked true
    // carry their UTF-8 bytes unescaped instead.
    const std::vector<EndpointCase> cases = {
        {"sign-in by hand",
         [](ServiceClient& c) { PostSignInByHand(c, u"ann@example.com"_s, u"p=ss é Ж."_s); },
         "/sitesusers/loginoperator.php",
         {{"cookies", false, "0\r\n"},
          {"login", false, "ann@example.com\r\n"},
          {"password", false, "p=3Dss =E9 ?.\r\n"}}},
        {"sign-in with the stored cookie",
         [](ServiceClient& c) { PostSignInWithCookie(c, u"stored"_s); },
         "/sitesusers/loginoperator.php",
         {{"cookies", false, "stored\r\n"}}},
        {"presence",
         [](ServiceClient& c) { PostOperatorStatus(c, CookieValue, u"Отошёл"_s); },
         "/sitesusers/statusoperator.php",
         {{"cookies", false, cookie}, {"status", true, "Отошёл\r\n"}}},
        {"update",
         [](ServiceClient& c) {
             PostUpdate(c, CookieValue,
                        UsersMsgTimeText(
                            {{17, u"2020-06-30 07:53:05"_s}, {42, u"2020-06-30 07:53:06"_s}}));
         },
         "/sitesusers/updateop.php",
         {{"cookies", false, cookie}, {"usersmsgtime", false, longTimes}}},
        {"operator typing",
         [](ServiceClient& c) { PostOperatorTyping(c, CookieValue, 17, true); },
         "/sitesusers/setstatusoptying.php",
         {{"cookies", false, cookie}, {"userid", false, "17\r\n"}, {"optyping", false, "1\r\n"}}},
        {"operator stopped typing",
         [](ServiceClient& c) { PostOperatorTyping(c, CookieValue, 17, false); },
         "/sitesusers/setstatusoptying.php",
         {{"cookies", false, cookie}, {"userid", false, "17\r\n"}, {"optyping", false, "0\r\n"}}},
        {"visitor typing",
         [](ServiceClient& c) { PostGetVisitorTyping(c, CookieValue, 5); },
         "/sitesusers/getstatususrtying.php",
         {{"cookies", false, cookie}, {"userid", false, "5\r\n"}}},
        {"message",
         [](ServiceClient& c) { PostMessageToVisitor(c, CookieValue, 0, u"Привет<br>мир"_s); },
         "/sitesusers/optousermsg.php",
         {{"cookies", false, cookie},
          {"userid", false, "0\r\n"},
          {"msg", true, "Привет<br>мир\r\n"}}},
        {"close",
         [](ServiceClient& c) { PostCloseDialog(c, CookieValue, 17); },
         "/sitesusers/closedialog.php",
         {{"cookies", false, cookie}, {"userid", false, "17\r\n"}}},
        {"block",
         [](ServiceClient& c) { PostBlockVisitor(c, CookieValue, 17); },
         "/sitesusers/blockuser.php",
         {{"cookies", false, cookie}, {"userid", false, "17\r\n"}}},
        {"visitor card",
         [](ServiceClient& c) {
             // The phone is a null string and must still be sent, as a part with no bytes at all.
             // The comment ends with its own line break and the part adds another, so "l2" is
             // followed by two.
             PostSaveVisitorCard(c, CookieValue, 17, u"Иван"_s, QString(), u"i@x.ru"_s,
                                 u"l1\r\nl2\r\n"_s);
         },
         "/sitesusers/saveusercomment.php",
         {{"cookies", false, cookie},
          {"userid", false, "17\r\n"},
          {"name", true, "Иван\r\n"},
          {"phone", true, ""},
          {"email", true, "i@x.ru\r\n"},
          {"comment", true, "l1\r\nl2\r\n\r\n"}}},
        {"handover",
         [](ServiceClient& c) { PostRedirectDialog(c, CookieValue, 17, 3); },
         "/sitesusers/redirectdialog.php",
         {{"cookies", false, cookie}, {"userid", false, "17\r\n"}, {"opid", false, "3\r\n"}}},
        {"site removal",
         [](ServiceClient& c) { PostDeleteSite(c, CookieValue, 12); },
         "/sitesusers/deletesite.php",
         {{"cookies", false, cookie}, {"siteid", false, "12\r\n"}}},
        {"dialog start",
         [](ServiceClient& c) { PostStartDialog(c, CookieValue, 17); },
         "/sitesusers/startoptouserdialog.php",
         {{"cookies", false, cookie}, {"userid", false, "17\r\n"}}},
    };

    // Anything else, such as Cookie or User-Agent, fails the row. The lookup is case-sensitive, so
    // the spelling of the names is checked as well.
    const std::set<std::string> allowedHeaders = {"Host", "Accept", "Accept-Encoding",
                                                  "Content-Length", "Content-Type"};
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t before = server.Requests().size();
        ServiceClient client;
        c.call(client);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        // The boundary can differ from request to request, so it is read from the header and the
        // expected body is built around it. An empty one would make the comparison meaningless,
        // hence the ASSERT.
        const std::string boundary = BoundaryOf(request.contentType);
        ASSERT_FALSE(boundary.empty()) << request.contentType;
        EXPECT_EQ(request.body, ExpectedBody(boundary, c.parts));
        for (const auto& [name, value] : request.headers)
            EXPECT_TRUE(allowedHeaders.count(name)) << "extra header " << name << ": " << value;
        EXPECT_TRUE(request.form.ok()) << request.form.error;
    }
    const auto requests = server.Requests();
    EXPECT_NE(BoundaryOf(requests[0].contentType), BoundaryOf(requests[1].contentType));
}

TEST_F(ServiceRequests, RepliesAreDecodedWithTheirDeclaredCharset) {
    const QString text = u"{\"name\":\"Привет, ёж\"}"_s;
    const struct {
        const char* contentType;
        QByteArray body;
        QString expected;
    } cases[] = {
        {"application/json; charset=windows-1251", QStringEncoder("windows-1251").encode(text),
         text},
        {"text/html; charset=\"UTF-8\"", text.toUtf8(), text},
        {"application/json", text.toUtf8(), text},
        {"text/plain; charset=ISO-8859-1", QByteArray("{\"name\":\"caf\xE9\"}"),
         u"{\"name\":\"café\"}"_s},
        // UTF-8 is read as it came, but for a byte order mark, which goes, and bytes that are
        // no UTF-8, which read as replacement characters.
        {"application/json; charset=utf-8", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"application/json; charset=utf-8", QByteArray("{\"name\":\"\xD0\"}"),
         u"{\"name\":\"\uFFFD\"}"_s},
    };
    // One client reads all the rows, so the charset of one reply must not carry over to the next.
    ServiceClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        server.SetReply({200, c.contentType, c.body.toStdString(), {}});
        const ReplyText reply = PostUpdate(client, CookieValue, u"[]"_s);
        EXPECT_EQ(reply.Text(), c.expected);
        // GetJsonString accepts the reply itself as well as a QString; both must find the same
        // name, also where the charset is not UTF-8 or a byte order mark comes first.
        EXPECT_EQ(GetJsonString(reply, "name"), GetJsonString(c.expected, "name"));
    }
}

TEST_F(ServiceRequests, AsksForCompressedRepliesAndReadsThemLikePlainOnes) {
    const QString text = u"{\"users\":[\"Привет, ёж\"]}"_s.repeated(200);
    std::string gzipped;
    // The `true` marks the input as the last piece, so the gzip stream is closed in this one call.
    // The callback can run several times, which is why it appends; its own return value of true
    // lets the compression go on.
    httplib::detail::gzip_compressor().compress(text.toUtf8().constData(),
                                                size_t(text.toUtf8().size()), true,
                                                [&](const char* data, size_t length) {
                                                    gzipped.append(data, length);
                                                    return true;
                                                });
    const struct {
        const char* label;
        RecordingServer::Reply reply;
    } cases[] = {
        {"plain", {200, "application/json; charset=utf-8", text.toStdString(), {}}},
        {"gzip", {200, "application/json; charset=utf-8", gzipped, {{"Content-Encoding", "gzip"}}}},
        {"identity named",
         {200,
          "application/json; charset=utf-8",
          text.toStdString(),
          {{"Content-Encoding", "identity"}}}},
    };
    ServiceClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.SetReply(c.reply);
        EXPECT_EQ(PostUpdate(client, CookieValue, u"[]"_s).Text(), text);
    }
    // Every coding this libcurl decodes is offered, and only those.
    std::set<std::string> offered;
    const auto requests = server.Requests();
    for (const auto& [name, value] : requests.back().headers) {
        if (name != "Accept-Encoding")
            continue;
        for (const QString& coding : QString::fromStdString(value).split(u','))
            offered.insert(coding.trimmed().toStdString());
    }
    // The expected set comes from the libcurl in use at run time: brotli and zstd are optional in
    // its build, while deflate and gzip are taken for granted. Comparing whole sets catches a
    // missing coding as well as an extra one.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    std::set<std::string> decoded{"deflate", "gzip"};
    if (curl->features & CURL_VERSION_BROTLI)
        decoded.insert("br");
    if (curl->features & CURL_VERSION_ZSTD)
        decoded.insert("zstd");
    EXPECT_EQ(offered, decoded);

    // A reply that says it is compressed and is not is a failure, not text.
    server.SetReply(
        {200, "application/json", "{\"not\":\"gzip\"}", {{"Content-Encoding", "gzip"}}});
    EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure);
}

TEST_F(ServiceRequests, OneClientKeepsItsCookiesForItsOperationOnly) {
    server.SetReply({200, "application/json", "{}", {{"Set-Cookie", "sid=abc"}}});
    {
        // The block ends the first client's life before the second is made, so a cookie on request
        // 2 could only come from something kept outside the clients.
        ServiceClient tick;
        PostOperatorStatus(tick, CookieValue, u"В сети"_s);
        PostUpdate(tick, CookieValue, u"[]"_s).Text();
    }
    ServiceClient nextTick;
    PostUpdate(nextTick, CookieValue, u"[]"_s).Text();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The connection outlives the operation (it is the cookies that do not).
    EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
    EXPECT_EQ(requests[1].remotePort, requests[2].remotePort);
    EXPECT_EQ(RecordingServer::CookieOf(requests[1]), "sid=abc");
    EXPECT_EQ(RecordingServer::CookieOf(requests[2]), "");
}

TEST_F(ServiceRequests, AnOperationsCookiesFollowItFromThreadToThreadAndReachNoOtherOperation) {
    // Two request threads, each with its handle kept from request to request.
    QThreadPool first, second;
    for (QThreadPool* pool : {&first, &second}) {
        // One thread that does not expire makes each pool a fixed thread, so whatever is kept per
        // thread is still there at the next request.
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    ServiceClient operation, other;
    // Waits for the request to finish, so requests go out one at a time and the last one recorded
    // is the one just sent. That also keeps `client` in use by one thread at a time.
    const auto on = [this](QThreadPool& pool, ServiceClient& client) {
        QtConcurrent::run(&pool, [&client] {
            PostUpdate(client, CookieValue, u"[]"_s);
        }).waitForFinished();
        return RecordingServer::CookieOf(server.Requests().back());
    };

    server.SetReply({200, "application/json", "{}", {{"Set-Cookie", "sid=abc"}}});
    on(first, operation);
    // From here the replies set no cookie, so a cookie that arrives must come from state already
    // held. The first thread has just worked for `operation`, which makes it the one where `other`
    // could pick up a leftover.
    server.SetReply({200, "application/json", "{}", {}});
    EXPECT_EQ(on(second, other), "");
    EXPECT_EQ(on(second, operation), "sid=abc") << "the operation's cookie on another thread";
    EXPECT_EQ(on(first, other), "") << "the cookie the first thread's handle held";
    EXPECT_EQ(on(first, operation), "sid=abc");
    EXPECT_EQ(on(second, other), "");

    // The service replacing the cookie on one thread replaces it on the others too.
    server.SetReply({200, "application/json", "{}", {{"Set-Cookie", "sid=new"}}});
    // This request still carries sid=abc; only its reply brings sid=new. The first thread last
    // sent sid=abc and has to send the new value next.
    on(second, operation);
    EXPECT_EQ(on(first, operation), "sid=new");
}

TEST_F(ServiceRequests, RepliesAreReceivedIntoOneKeptBufferThatALargeReplyDoesNotHoldOnTo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory on purpose";
#endif
    platform::UseTheConsolesMemorySettings();
    // The body is 307212 bytes, above the 256 KiB from which the console's memory settings map a
    // block anew if it is not kept.
    const std::string usual = "{\"users\":[" + std::string(300 * 1024, ' ') + "]}";
    server.SetReply({200, "application/json", usual, {}});
    ServiceClient client;
    const auto received = [&] { return PostUpdate(client, CookieValue, u"[]"_s).Utf8(); };
    // QByteArray shares its data, so `first` holds on to the receive buffer and the next reply
    // needs another one. constData reads the address without detaching a copy.
    const QByteArray first = received();
    const char* firstBytes = first.constData();
    const QByteArray held = received();
    EXPECT_NE(held.constData(), firstBytes) << "a reply still held is not written over";
    EXPECT_EQ(held.toStdString(), usual);
    EXPECT_EQ(first.toStdString(), usual);
    // A reply no longer held leaves its buffer to the next.
    std::set<const char*> buffers;
    // `body` is released at the end of each pass, so the next reply can be received at the same
    // address. Four passes must therefore yield one address; `first` and `held` still occupy
    // theirs.
    for (int reply = 0; reply < 4; ++reply) {
        const QByteArray body = received();
        EXPECT_EQ(body.toStdString(), usual);
        buffers.insert(body.constData());
    }
    EXPECT_EQ(buffers.size(), 1u);

    // Freed pages are given back here and again before the second reading, so the difference shows
    // memory still held rather than memory the allocator has yet to return.
    platform::ReturnFreedPages();
    const long long before = ProcessStatusKib("VmRSS");
    ASSERT_GT(before, 0);
    server.SetReply({200, "application/json", std::string(40 * 1024 * 1024, ' ') + "{}", {}});
    EXPECT_EQ(received().size(), 40 * 1024 * 1024 + 2);
    server.SetReply({200, "application/json", usual, {}});
    // The usual replies after the large one give the client the chance to go back to a small
    // buffer. Had it kept the 40 MiB, the growth would exceed the limit of 8 MiB below.
    for (int reply = 0; reply < 10; ++reply)
        EXPECT_EQ(received().size(), qsizetype(usual.size()));
    platform::ReturnFreedPages();
    const long long after = ProcessStatusKib("VmRSS");
    EXPECT_LT(after - before, 8 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

TEST_F(ServiceRequests, ErrorStatusesAreFailures) {
    for (int status : {400, 404, 500}) {
        server.SetReply({status, "text/html", "<h1>error</h1>", {}});
        ServiceClient client;
        EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure) << status;
    }
}

TEST_F(ServiceRequests, AServiceThatStallsPastTheReadTimeOutFails) {
    // The second value is the read limit: 1 s against a reply that takes 4 s. The overall limit is
    // not given here and keeps its default.
    SetServiceTimeoutsForTests(ServiceTimeouts{2000ms, 1s});
    server.SetReply({200, "application/json", "{}", {}, 4s});
    ServiceClient client;
    EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure);
}

TEST_F(ServiceRequests, PictureNameStaysInsideTheImageFolder) {
    server.SetReply({200, "image/jpeg", std::string("\xFF\xD8\xFF\xE0 jpeg", 8), {}});
    ServiceClient client;
    EXPECT_EQ(GetServicePicture(client, u"op 1.jpg"_s), QByteArray("\xFF\xD8\xFF\xE0 jpeg", 8));
    EXPECT_EQ(GetServicePicture(client, u"team/op-2.jpg"_s).size(), 8);
    EXPECT_EQ(GetServicePicture(client, u"a?b#c%d"_s).size(), 8);
    EXPECT_EQ(GetServicePicture(client, u"фото+(1);x=y.jpg"_s).size(), 8);
    // A segment that is just "." or ".." is refused wherever it stands, even where the path would
    // end up inside the folder, as with a/./b.jpg. Dots within a name, as in op-2.jpg, are
    // accepted.
    for (const QString& outside :
         {u".."_s, u"."_s, u"../../etc/passwd"_s, u"a/../../b.jpg"_s, u"a/./b.jpg"_s})
        EXPECT_THROW(GetServicePicture(client, outside), ServiceFailure) << outside.toStdString();

    const auto requests = server.Requests();
    // Four names were accepted and five refused, so four requests mean the refused ones failed
    // before anything was sent.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/img/op%201.jpg");
    // What a path may hold stays as it is, "/" included; the rest is escaped.
    EXPECT_EQ(requests[1].target, "/img/team/op-2.jpg");
    // Left unescaped, "?" would start a query and "#" a fragment, and "%" would read as the start
    // of an escape.
    EXPECT_EQ(requests[2].target, "/img/a%3Fb%23c%25d");
    EXPECT_EQ(requests[3].target, "/img/%D1%84%D0%BE%D1%82%D0%BE+(1);x=y.jpg");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(ServiceRequests, PictureFailuresAreFailures) {
    server.SetReply({404, "text/plain", "no", {}});
    ServiceClient client;
    EXPECT_THROW(GetServicePicture(client, u"none.jpg"_s), ServiceFailure);
}

TEST(ServiceTrust, CertificatesThatDoNotVerifyFailEveryRequest) {
    for (auto certificate :
         {TestPki::Certificate::UntrustedIssuer, TestPki::Certificate::WrongHost}) {
        RecordingServer server(certificate);
        ServiceClient client;
        EXPECT_THROW(PostSignInWithCookie(client, u"0"_s), ServiceFailure);
        EXPECT_THROW(GetServicePicture(client, u"a.jpg"_s), ServiceFailure);
        // The handshake fails before any HTTP is sent, so neither the sign-in fields nor the
        // picture's path reach the server.
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST(ServiceTrust, TrustedCertificateWorksOnlyWithTheTestCaAdded) {
    RecordingServer server;
    ScopedEnvironment environment;
    environment.Unset("ULMORA_CA_FILE");
    {
        ServiceClient client;
        EXPECT_THROW(PostSignInWithCookie(client, u"0"_s), ServiceFailure);
    }
    // Both attempts run in the same process and on the same thread, so the setting has to take
    // effect for the second one instead of being kept from the first.
    environment.Set("ULMORA_CA_FILE", TestPki::Shared().CaFile().toUtf8());
    ServiceClient client;
    EXPECT_NO_THROW(PostSignInWithCookie(client, u"0"_s));
}

// The certificates of a PEM file as DER, read without the code under test.
QList<QByteArray> DerOf(const QString& pemFile) {
    QFile file(pemFile);
    // An unreadable file gives an empty list, from which value(0) yields an empty array; the
    // ASSERT in the test below catches that.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> certificates;
    QByteArray base64;
    bool inside = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed() == "-----BEGIN CERTIFICATE-----") {
            inside = true;
            base64.clear();
        } else if (line.trimmed() == "-----END CERTIFICATE-----") {
            inside = false;
            certificates.append(QByteArray::fromBase64(base64));
        } else if (inside) {
            base64 += line.trimmed();
        }
    }
    return certificates;
}

TEST(ExtraCaTrust, OnlyAChainTheExtraCaIssuedForTheHostVerifies) {
    const TestPki& pki = TestPki::Shared();
    const QByteArray trusted = DerOf(pki.CertificateFile(TestPki::Certificate::Trusted)).value(0);
    const QByteArray wrongHost =
        DerOf(pki.CertificateFile(TestPki::Certificate::WrongHost)).value(0);
    const QByteArray stranger =
        DerOf(pki.CertificateFile(TestPki::Certificate::UntrustedIssuer)).value(0);
    const QByteArray ca = DerOf(pki.CaFile()).value(0);
    ASSERT_FALSE(trusted.isEmpty() || wrongHost.isEmpty() || stranger.isEmpty() || ca.isEmpty());
    const QByteArray caFile = pki.CaFile().toUtf8();
    const QByteArray missingFile = caFile + ".missing";

    const struct {
        const char* label;
        QByteArray caFile; // empty: ULMORA_CA_FILE not set
        // The leaf comes first; further entries are what is sent along with it. Adding our CA
        // after a leaf it did not issue changes nothing, and an unreadable extra entry spoils an
        // otherwise good chain.
        QList<QByteArray> chain;
        // The host has to match the leaf: the wrong-host certificate verifies for its own name and
        // fails for the loopback address, and an empty host is refused.
        QString host;
        bool verifies;
    } rows[] = {
        {"issued for the address", caFile, {trusted}, u"127.0.0.1"_s, true},
        {"issued for the name", caFile, {trusted}, u"localhost"_s, true},
        {"the CA sent along", caFile, {trusted, ca}, u"127.0.0.1"_s, true},
        {"another certificate's name", caFile, {wrongHost}, u"service.example.invalid"_s, true},
        {"another address", caFile, {trusted}, u"127.0.0.2"_s, false},
        {"another name", caFile, {trusted}, u"example.org"_s, false},
        {"issued for another host", caFile, {wrongHost}, u"127.0.0.1"_s, false},
        {"issued by another CA", caFile, {stranger}, u"127.0.0.1"_s, false},
        {"another CA's leaf with ours sent along", caFile, {stranger, ca}, u"127.0.0.1"_s, false},
        {"no extra CA", {}, {trusted}, u"127.0.0.1"_s, false},
        {"extra CA file missing", missingFile, {trusted}, u"127.0.0.1"_s, false},
        {"no chain", caFile, {}, u"127.0.0.1"_s, false},
        {"garbage", caFile, {"\x30\x82 not a certificate"}, u"127.0.0.1"_s, false},
        {"bytes after the leaf", caFile, {trusted + "x"}, u"127.0.0.1"_s, false},
        {"garbage after the leaf", caFile, {trusted, "junk"}, u"127.0.0.1"_s, false},
        {"no host", caFile, {trusted}, QString(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Made anew per row, so the variable is put back before the next row sets or unsets it.
        ScopedEnvironment environment;
        if (row.caFile.isEmpty())
            environment.Unset("ULMORA_CA_FILE");
        else
            environment.Set("ULMORA_CA_FILE", row.caFile);
        EXPECT_EQ(VerifiesWithExtraCa(row.chain, row.host), row.verifies);
    }
}

TEST(ServiceReach, ARefusedConnectionFails) {
    // A port that was free a moment ago has nobody listening.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then
    // reports. The socket is bound but not put to listen, and is closed before the request.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);

    ScopedEnvironment environment;
    environment.Set("ULMORA_SERVICE_BASE",
                    "https://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)));
    ServiceClient client;
    EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure);
}

TEST(ServiceBaseSetting, EnvironmentOverridesTheBuiltInValue) {
    ScopedEnvironment environment;
    environment.Unset("ULMORA_SERVICE_BASE");
    EXPECT_EQ(ServiceBase(), u"https://127.0.0.1:8443"_s);
    // The trailing slash is dropped, because the endpoint paths begin with one; kept, it would
    // give a double slash where the two are joined.
    environment.Set("ULMORA_SERVICE_BASE", "https://chat.example.test/");
    EXPECT_EQ(ServiceBase(), u"https://chat.example.test"_s);
}

} // namespace
