#include "Demo.h"

#include "DevService.h"
#include "ServiceUnderTest.h"
#include "ServiceState.h"

#include "service/Endpoints.h"
#include "service/FormFields.h"
#include "service/Readers.h"
#include "service/ReplyError.h"
#include "service/ServiceClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <random>
#include <thread>

using namespace devservice;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

// The cookie the requests of the running test carry, as the console's session would.
QString CookieValue = QStringLiteral("0");

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A client that starts a request over TLS, the service's certificate checked, and then sends
// one header line at a time, never ending the request unless told to.
class SlowClient {
public:
    SlowClient(int port, const std::filesystem::path& caFile,
               const std::string& start =
                   "POST /sitesusers/updateop.php HTTP/1.1\r\nHost: 127.0.0.1\r\n") {
        // A step that fails returns early and leaves started false; the destructor frees what was
        // made by then. Sending and reading use ssl unchecked, so they need a client whose
        // Started() is true.
        context = SSL_CTX_new(TLS_client_method());
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (!context || socket < 0 ||
            SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1)
            return;
        // The handshake then fails unless the certificate chains to the CA file loaded above.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        // A service that never takes the connection up fails the handshake, not the test run.
        const timeval wait{30, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        ssl = SSL_new(context);
        // A checked chain does not yet say whom the certificate is for, so the address is set as
        // well. This must come before SSL_connect, which does the checking.
        if (!ssl || SSL_set_fd(ssl, socket) != 1 ||
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1") != 1 ||
            SSL_connect(ssl) != 1)
            return;
        // Reads only what has come: a blocking read would stop the client's sending.
        fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
        // A finished handshake is not enough: the first piece of the request must have gone out
        // too.
        started = Send(start);
    }
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close the socket and
    // it needs a close of its own. Zero is a valid descriptor, hence the test for >= 0.
    ~SlowClient() {
        if (ssl)
            SSL_free(ssl);
        if (socket >= 0)
            ::close(socket);
        if (context)
            SSL_CTX_free(context);
    }
    // A copy would free the same SSL objects and close the same descriptor a second time.
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    bool Started() const { return started; }
    // Each line gets a new name, X-Slow-1, X-Slow-2 and so on. The blank line that ends the
    // headers is left to EndHeaders.
    bool SendHeaderLine() { return Send("X-Slow-" + std::to_string(++lines) + ": 1\r\n"); }
    bool EndHeaders() { return Send("\r\n"); }

    // What the service answered once the answer holds the text, or all that came in 10 s.
    std::string AnswerHolding(const std::string& text) {
        // 200 rounds of at most 50 ms make the 10 s. A round ends sooner when bytes arrive, so the
        // 10 s are an upper limit. A closed connection ends the wait at once, with whatever had
        // come before.
        for (int wait = 0; wait < 200 && received.find(text) == std::string::npos; ++wait) {
            if (ClosedWithin(milliseconds(50)))
                break;
        }
        return received;
    }

    // Whether the service closed the connection, waiting for it up to the time given. Whatever
    // the service sent before is kept in received.
    bool ClosedWithin(milliseconds wait) {
        // poll sees the socket, not what OpenSSL has already taken from it. The loop below
        // therefore reads until SSL_read yields nothing more; otherwise decrypted bytes could lie
        // unnoticed until new ones arrive. A timeout and a failed poll both count as not closed.
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, int(wait.count())) <= 0)
            return false;
        char buffer[1024];
        while (true) {
            // Zero or less means that no more data can be had now. If OpenSSL merely wants more
            // bytes, the connection is still open; any other outcome, an orderly end or an error,
            // counts as closed.
            const int read = SSL_read(ssl, buffer, sizeof buffer);
            if (read > 0) {
                received.append(buffer, size_t(read));
                continue;
            }
            // Only TLS records, such as session tickets, or the rest of a record still to come.
            return SSL_get_error(ssl, read) != SSL_ERROR_WANT_READ;
        }
    }

    // The decrypted answer, status line and headers included, added up over the calls.
    std::string received;

private:
    // A write after the service closed the connection fails here, rather than raising SIGPIPE.
    bool Send(const std::string& text) {
        // The signal is blocked for the calling thread alone, as a test may send from two threads.
        // A blocked SIGPIPE stays pending, so it is taken off before the old mask returns;
        // otherwise it would be delivered at that moment and, by default, end the process.
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        // SSL_write by default takes the whole text or fails. The socket does not block, so a full
        // send buffer also gives false here.
        const bool sent = SSL_write(ssl, text.data(), int(text.size())) == int(text.size());
        // With a zero timeout sigtimedwait returns at once when no SIGPIPE is pending.
        timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) { // drops the SIGPIPE this write raised
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return sent;
    }

    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    int socket = -1;
    int lines = 0;
    bool started = false;
};

// The service on a free port of 127.0.0.1, with its own CA, and the console pointed at it.
class DevServiceTest : public testing::Test {
protected:
    // One folder serves the whole suite: each test starts a new service on the same data folder.
    static void SetUpTestSuite() { dataDir = new QTemporaryDir; }
    static void TearDownTestSuite() { delete dataDir; }

    // The console can be pointed at the service only once that exists. CookieValue is a global and
    // outlives a test, so it goes back to "0", the value of a console that is not signed in.
    void SetUp() override {
        service = StartDemoService(Demo(), dataDir->path(), clock.AsClock());
        pointed.emplace(*service);
        CookieValue = u"0"_s;
    }

    // Puts back the timeouts that a test may have shortened, then lets the console go before its
    // service stops.
    void TearDown() override {
        SetServiceTimeoutsForTests(std::nullopt);
        pointed.reset();
        service->Stop();
    }

    std::unique_ptr<httplib::Client> Raw() const {
        auto client = std::make_unique<httplib::Client>(service->BaseUrl());
        client->set_ca_cert_path(service->CaFile().string());
        client->enable_server_certificate_verification(true);
        // The path goes out as the test wrote it, which the picture test needs for its %2F, %5C
        // and %00.
        client->set_url_encode(false);
        return client;
    }

    // A control request; the reply parsed, its status checked.
    QJsonObject Control(const std::string& path, const std::string& body = {}, int status = 200) {
        const httplib::Headers token{{"X-Control-Token", service->ControlToken()}};
        // The log is the one control path read with GET here; any other path is posted as JSON,
        // with an empty body by default.
        const httplib::Result result = path == "/control/requests"
                                           ? Raw()->Get(path, token)
                                           : Raw()->Post(path, token, body, "application/json");
        EXPECT_TRUE(result) << path;
        // The failure is recorded by now; returning keeps the missing result from being read. A
        // reply that is not a JSON object also ends up as an empty object.
        if (!result)
            return {};
        EXPECT_EQ(result->status, status) << path << ": " << result->body;
        return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    }

    // The name goes into the JSON as it stands, so it must hold no quotes or backslashes. A reply
    // without an id gives 0.
    int AddVisitor(int site, const std::string& name) {
        return Control("/control/visitors", R"({"site":)" + std::to_string(site) + R"(,"name":")" +
                                                name + R"(","ip":"10.0.0.5","page":"https://p/"})")
            .value(u"id"_s)
            .toInt();
    }

    // Reads the dialog as the visitor would see it: operator, operatortyping and messages. It
    // sends its own GET because Control would post to this path.
    QJsonObject Chat(int visitor) {
        const httplib::Result result =
            Raw()->Get("/control/visitors/chat?id=" + std::to_string(visitor),
                       {{"X-Control-Token", service->ControlToken()}});
        EXPECT_TRUE(result && result->status == 200);
        return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                      : QJsonObject();
    }

    // Control requests do not appear in this log: the fault test compares the whole list and finds
    // no entry for those it sent in between.
    QJsonArray LoggedRequests() {
        return Control("/control/requests").value(u"requests"_s).toArray();
    }

    // Signs in by hand as the console does and keeps the cookie as CookieValue.
    QString SignIn(const QString& login) {
        ServiceClient client;
        // A refused sign-in gives "0", which is reported without ending the test. Signing in again
        // as the same operator makes the earlier cookie worthless.
        CookieValue = GetJsonString(PostSignInByHand(client, login, Q(DemoPassword)), "cookies");
        EXPECT_NE(CookieValue, u"0"_s);
        return CookieValue;
    }

    // Moves the service's time on without waiting.
    void AfterSeconds(int seconds) { clock.Advance(std::chrono::seconds(seconds)); }

    static inline QTemporaryDir* dataDir = nullptr;
    // Starts at 10:00:00.3, off the boundary of a second. It is declared before service, which
    // takes its time from it, and so is destroyed after it.
    ManualClock clock{TestStart() + milliseconds(300)};
    std::unique_ptr<DevService> service;
    std::optional<ConsolePointedAt> pointed;
};

TEST_F(DevServiceTest, SignInAndCookieRules) {
    ServiceClient client;
    // A wrong password and an unknown login are answered alike, with the cookie "0" and not with
    // an HTTP error, so the reply can still be read.
    EXPECT_EQ(
        GetJsonString(PostSignInByHand(client, u"anna@ulmora.example"_s, u"wrong"_s), "cookies"),
        u"0"_s);
    EXPECT_EQ(GetJsonString(PostSignInByHand(client, u"nobody@ulmora.example"_s, Q(DemoPassword)),
                            "cookies"),
              u"0"_s);

    // The login is written with capitals here and must still match.
    const QString reply = PostSignInByHand(client, u"Anna@Ulmora.example"_s, Q(DemoPassword));
    const QString first = GetJsonString(reply, "cookies");
    EXPECT_EQ(first.size(), 64);
    EXPECT_EQ(GetJsonString(reply, "name"), u"Анна Петрова"_s);
    EXPECT_EQ(GetJsonString(reply, "jpgname"), u"anna.jpg"_s);
    TSitesArray sites;
    ParseSites(reply, sites);
    // Anna has the sites 101 and 102. The check has to end the test on failure, as sites[0] is
    // read next.
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0].id, u"101"_s);
    EXPECT_EQ(sites[0].site, u"shop.example.com"_s);
    EXPECT_EQ(sites[0].department.size(), 3);

    // The order counts: the first cookie has to be tried while it is valid and again after the
    // second sign-in by hand. A sign-in with a cookie returns that same cookie and does not renew
    // it.
    EXPECT_EQ(GetJsonString(PostSignInWithCookie(client, first), "cookies"), first)
        << "the cookie alone signs in again";
    const QString second = GetJsonString(
        PostSignInByHand(client, u"anna@ulmora.example"_s, Q(DemoPassword)), "cookies");
    EXPECT_NE(second, first) << "every sign-in by hand gives a fresh cookie";
    EXPECT_EQ(GetJsonString(PostSignInWithCookie(client, first), "cookies"), u"0"_s)
        << "the new cookie replaced the old one";
    EXPECT_EQ(GetJsonString(PostSignInWithCookie(client, second), "cookies"), second);
    EXPECT_EQ(GetJsonString(PostSignInWithCookie(client, u"0"_s), "cookies"), u"0"_s);
}

TEST_F(DevServiceTest, AnUnknownCookieChangesNothingAndSeesNothing) {
    const int visitor = AddVisitor(Shop, "Олег");
    // The second sign-in outdates the first cookie, which leaves one that was really issued but no
    // longer counts.
    const QString stale = SignIn(u"anna@ulmora.example"_s);
    const QString current = SignIn(u"anna@ulmora.example"_s);

    CookieValue = stale;
    ServiceClient client;
    // The refusal still has the form of a normal reply, with four empty lists, so the console's
    // readers take it without an error.
    EXPECT_EQ(PostUpdate(client, CookieValue, u"[]"_s).Text(),
              u"{\"ops\":[],\"users\":[],\"dialogs\":[],\"requestdialogs\":[]}"_s);
    PostBlockVisitor(client, CookieValue, visitor);
    PostSaveVisitorCard(client, CookieValue, visitor, u"x"_s, u"x"_s, u"x"_s, u"x"_s);
    PostOperatorStatus(client, CookieValue, u"Отошёл"_s);
    TStartOTUD1 history;
    ParseHistory(PostStartDialog(client, CookieValue, visitor), history);
    EXPECT_TRUE(history.isEmpty());
    TUserTyping typing;
    ParseUserTyping(PostGetVisitorTyping(client, CookieValue, visitor), typing);
    EXPECT_TRUE(typing.usrtyping.isEmpty());

    // The valid cookie shows what the state really is after the calls above.
    CookieValue = current;
    const QString update = PostUpdate(client, CookieValue, u"[]"_s).Text();
    TUsersSB users;
    ParseUsers(update, users);
    // Each check answers one of those calls: one user means that the block did nothing, the old
    // name that no card was saved, the empty opname that no operator took the dialog. The status
    // "В сети" further down means that "Отошёл" was not set.
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].name, u"Олег"_s);
    EXPECT_TRUE(users[0].opname.isEmpty());
    TOperators ops;
    ParseOps(update, ops);
    EXPECT_EQ(ops[0].status, u"В сети"_s);
}

// Every request the console makes passes the contract and does what it says.
TEST_F(DevServiceTest, TheConsolesRequestsWorkEndToEnd) {
    const int visitor = AddVisitor(Shop, "Олег");
    SignIn(u"anna@ulmora.example"_s);
    Control("/control/visitors/request",
            R"({"id":)" + std::to_string(visitor) + R"(,"text":"Здравствуйте! <b>?</b>"})");
    // Puts a second between the visitor's request and what the console does next, as times are
    // sent in whole seconds.
    AfterSeconds(1);

    ServiceClient tick;
    PostOperatorStatus(tick, CookieValue, u"Отошёл"_s);
    // The list is empty because the console has no message times to report yet.
    QString reply = PostUpdate(tick, CookieValue, UsersMsgTimeText({})).Text();
    TUserDialog requests;
    ParseRequestDialogs(reply, requests);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].id, visitor);
    // The visitor's text comes back escaped, while the operator's own <br> further down is kept as
    // markup.
    EXPECT_TRUE(requests[0].msgs.contains(u"Здравствуйте! &lt;b&gt;?&lt;/b&gt;"_s));
    TOperators ops;
    ParseOps(reply, ops);
    EXPECT_EQ(ops[0].status, u"Отошёл"_s);

    PostMessageToVisitor(tick, CookieValue, visitor, u"Добрый день!<br>Чем помочь?"_s);
    PostOperatorTyping(tick, CookieValue, visitor, true);
    // After the message and the typing notice the visitor's side names Anna as the operator.
    QJsonObject chat = Chat(visitor);
    EXPECT_EQ(chat.value(u"operator"_s).toString(), u"Анна Петрова"_s);
    EXPECT_TRUE(chat.value(u"operatortyping"_s).toBool());
    EXPECT_EQ(chat.value(u"messages"_s).toArray().last().toObject().value(u"msg"_s).toString(),
              u"Добрый день!<br>Чем помочь?"_s);

    Control("/control/visitors/typing",
            R"({"id":)" + std::to_string(visitor) + R"(,"typing":true})");
    TUserTyping typing;
    ParseUserTyping(PostGetVisitorTyping(tick, CookieValue, visitor), typing);
    EXPECT_EQ(typing.usrtyping, u"1"_s);
    EXPECT_EQ(typing.watch, u"https://p/"_s);

    Control("/control/visitors/message",
            R"({"id":)" + std::to_string(visitor) + R"(,"text":"Где заказ?"})");
    AfterSeconds(1);
    // The console reports the time it got with the request. The dialog now comes among the
    // dialogs, no longer as a request.
    reply =
        PostUpdate(tick, CookieValue, UsersMsgTimeText({{visitor, requests[0].msgtime}})).Text();
    TUserDialog dialogs;
    ParseDialogs(reply, dialogs);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].msgs.contains(u"Где заказ?"_s));
    // The count is 1 although the dialog holds three messages by now: the request, Anna's reply
    // and this question.
    EXPECT_EQ(dialogs[0].newmsgcnt, u"1"_s);

    // An empty phone is allowed, and the line break that ends the comment must survive the round
    // trip.
    PostSaveVisitorCard(tick, CookieValue, visitor, u"Олег Иванов"_s, QString(),
                        u"oleg@example.com"_s, u"Постоянный клиент\r\n"_s);
    TUsersSB users;
    ParseUsers(PostUpdate(tick, CookieValue, u"[]"_s), users);
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].name, u"Олег Иванов"_s);
    EXPECT_EQ(users[0].comment, u"Постоянный клиент\r\n"_s);
    EXPECT_EQ(users[0].opname, u"Анна Петрова"_s);

    TStartOTUD1 history;
    ParseHistory(PostStartDialog(tick, CookieValue, visitor), history);
    // The request, the reply and the question, in this order; index 1 is Anna's reply, marked by
    // toop "0".
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[1].toop, u"0"_s);
    EXPECT_EQ(history[2].msg, u"Где заказ?"_s);

    // The order is part of the test: once the dialog is redirected, Anna's attempt to close it
    // must not take it from Boris. That call and the block of an id that was never given out must
    // still be answered with 200, as the check of the log at the end demands.
    PostRedirectDialog(tick, CookieValue, visitor, Boris);
    PostDeleteSite(tick, CookieValue, Travel);
    PostCloseDialog(tick, CookieValue, visitor); // no longer Anna's: nothing happens
    PostBlockVisitor(tick, CookieValue, visitor + 1000);

    // From here on CookieValue is Boris's. The redirected dialog reaches him as a request that he
    // has yet to take.
    SignIn(u"boris@ulmora.example"_s);
    AfterSeconds(1);
    ServiceClient borisTick;
    // Emptied first, so that an entry found below can only have come from this reply.
    requests.clear();
    ParseRequestDialogs(PostUpdate(borisTick, CookieValue, u"[]"_s), requests);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].id, visitor);
    PostCloseDialog(borisTick, CookieValue, visitor);
    PostBlockVisitor(borisTick, CookieValue, visitor);
    users.clear();
    ParseUsers(PostUpdate(borisTick, CookieValue, u"[]"_s), users);
    EXPECT_TRUE(users.isEmpty());

    ServiceClient signIn;
    TSitesArray sites;
    // The sites come with the reply to a sign-in, so Anna signs in once more; of her two sites one
    // is left.
    ParseSites(PostSignInByHand(signIn, u"anna@ulmora.example"_s, Q(DemoPassword)), sites);
    ASSERT_EQ(sites.size(), 1) << "the travel site was removed";

    // Covers the calls whose replies were not looked at above. A request that broke the contract
    // would show up here with its reason.
    for (const QJsonValue& logged : LoggedRequests()) {
        const QJsonObject request = logged.toObject();
        EXPECT_EQ(request.value(u"status"_s).toInt(), 200)
            << request.value(u"path"_s).toString().toStdString() << ": "
            << request.value(u"error"_s).toString().toStdString();
    }
}

TEST_F(DevServiceTest, RejectsRequestsThatBreakTheContract) {
    const QString cookie = SignIn(u"anna@ulmora.example"_s);
    auto form = [](std::initializer_list<FormField> fields) {
        return BuildMultipartBody(QList<FormField>(fields));
    };
    // Each entry departs from what its endpoint expects in one respect, so the reason can be
    // matched. Together they cover the fixed order of the fields, missing and extra ones, the
    // encoding and the form of the values. Positions count from 1, as in "field 1" and "entry 1".
    // The reason need only be a part of the message.
    const struct {
        const char* label;
        std::string path;
        MultipartBody body;
        int status;
        const char* reason;
    } cases[] = {
        {"fields in another order", "/sitesusers/updateop.php",
         form({PlainField(u"usersmsgtime"_s, u"[]"_s), PlainField(u"cookies"_s, cookie)}), 400,
         "field 1 is \"usersmsgtime\", expected \"cookies\""},
        {"field missing", "/sitesusers/updateop.php", form({PlainField(u"cookies"_s, cookie)}), 400,
         "field \"usersmsgtime\" missing"},
        {"extra field", "/sitesusers/closedialog.php",
         form({PlainField(u"cookies"_s, cookie), PlainField(u"userid"_s, u"1"_s),
               PlainField(u"why"_s, u"x"_s)}),
         400, "unexpected field \"why\""},
        {"plain where UTF-8 belongs", "/sitesusers/statusoperator.php",
         form({PlainField(u"cookies"_s, cookie), PlainField(u"status"_s, u"Away"_s)}), 400,
         "wrong encoding"},
        {"sign-in by hand with a cookie", "/sitesusers/loginoperator.php",
         form({PlainField(u"cookies"_s, cookie), PlainField(u"login"_s, u"a"_s),
               PlainField(u"password"_s, u"b"_s)}),
         400, "\"cookies\" = \"0\""},
        {"sign-in without a password", "/sitesusers/loginoperator.php",
         form({PlainField(u"cookies"_s, u"0"_s), PlainField(u"login"_s, u"a"_s)}), 400,
         "field \"password\" missing"},
        {"id that is no number", "/sitesusers/closedialog.php",
         form({PlainField(u"cookies"_s, cookie), PlainField(u"userid"_s, u"7a"_s)}), 400,
         "\"userid\" is not a decimal integer"},
        {"typing that is neither 1 nor 0", "/sitesusers/setstatusoptying.php",
         form({PlainField(u"cookies"_s, cookie), PlainField(u"userid"_s, u"1"_s),
               PlainField(u"optyping"_s, u"yes"_s)}),
         400, "optyping"},
        {"presence of another wording", "/sitesusers/statusoperator.php",
         form({PlainField(u"cookies"_s, cookie), Utf8Field(u"status"_s, u"Занят"_s)}), 400,
         "\"status\" is neither"},
        {"usersmsgtime of another form", "/sitesusers/updateop.php",
         form({PlainField(u"cookies"_s, cookie), PlainField(u"usersmsgtime"_s, u"[{}]"_s)}), 400,
         "\"usersmsgtime\": entry 1"},
        {"unknown endpoint", "/sitesusers/nothing.php", form({PlainField(u"cookies"_s, cookie)}),
         404, "no such endpoint"},
    };
    auto client = Raw();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const httplib::Result result =
            client->Post(c.path, c.body.bytes.toStdString(), c.body.ContentType().toStdString());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_NE(result->body.find(c.reason), std::string::npos) << result->body;
        // The first newline has to be the last byte, so the reason is one line that ends with a
        // newline.
        EXPECT_EQ(result->body.find('\n'), result->body.size() - 1) << "one line";
        // The last entry is the request just sent, as the test sends one at a time and control
        // requests are not logged.
        const QJsonObject logged = LoggedRequests().last().toObject();
        EXPECT_EQ(logged.value(u"status"_s).toInt(), c.status);
        EXPECT_TRUE(logged.value(u"error"_s).toString().contains(QString::fromUtf8(c.reason)));
    }
    // The field names are right but the body is not multipart, which gives 400. The GET after it
    // gives 404, as if the endpoint did not exist.
    const httplib::Result form_urlencoded =
        client->Post("/sitesusers/updateop.php", "cookies=0&usersmsgtime=[]",
                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(form_urlencoded);
    EXPECT_EQ(form_urlencoded->status, 400);
    EXPECT_EQ(client->Get("/sitesusers/updateop.php")->status, 404);
}

TEST_F(DevServiceTest, ServesPicturesOfItsFolderOnly) {
    QFile anna(Q((Demo().pictureFolder / "anna.jpg").string()));
    ASSERT_TRUE(anna.open(QIODevice::ReadOnly));
    const QByteArray annaBytes = anna.readAll();

    // Decoded, %2F is a slash, %5C a backslash and %00 a null character, so these names look like
    // a single path segment until they are decoded. They must get the same 404 as a picture that
    // is not there. A null type leaves the content type unchecked.
    const struct {
        const char* target;
        int status;
        const char* type;
    } cases[] = {
        {"/img/anna.jpg", 200, "image/jpeg"},
        {"/img/l2.png", 200, "image/png"},
        {"/img/l3.png", 200, "image/png"},
        {"/img/nobody.jpg", 404, nullptr},
        {"/img/", 404, nullptr},
        {"/img/..%2Fdemo.json", 404, nullptr},
        {"/img/%2E%2E%2Fdemo.json", 404, nullptr},
        {"/img/..%5Cdemo.json", 404, nullptr},
        {"/img/img%2Fanna.jpg", 404, nullptr},
        {"/img/anna.jpg%00.png", 404, nullptr},
        {"/img/%2Fetc%2Fpasswd", 404, nullptr},
    };
    auto client = Raw();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const httplib::Result result = client->Get(c.target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (c.type) {
            EXPECT_EQ(result->get_header_value("Content-Type"), c.type);
        }
    }
    ServiceClient picture;
    EXPECT_EQ(GetServicePicture(picture, u"anna.jpg"_s), annaBytes);
    // The console's own function reports the refusal as an exception and returns no bytes.
    EXPECT_THROW(GetServicePicture(picture, u"../demo.json"_s), ServiceFailure);
}

TEST_F(DevServiceTest, ControlRequestsNeedTheToken) {
    auto client = Raw();
    const std::string body = R"({"site":101})";
    EXPECT_EQ(client->Post("/control/visitors", body, "application/json")->status, 401);
    EXPECT_EQ(
        client->Post("/control/visitors", {{"X-Control-Token", "0123"}}, body, "application/json")
            ->status,
        401);
    EXPECT_EQ(client->Get("/control/requests")->status, 401);
    // The refused posts must have had no effect, so there is no visitor yet.
    EXPECT_TRUE(service->State().VisitorIds().empty());

    // The same body now makes a visitor, which shows that the missing token was the reason for
    // each 401 above.
    EXPECT_GT(Control("/control/visitors", body).value(u"id"_s).toInt(), 0);
    Control("/control/visitors", "{not json", 400);
    Control("/control/visitors", R"({"site":999})", 400);
    // The site has to be a JSON number; the same digits as a string are refused.
    Control("/control/visitors", R"({"site":"101"})", 400);
    // A control path cannot be given a fault, and a fault of kind "status" cannot have the status
    // 200.
    Control("/control/faults", R"({"path":"/control/requests","kind":"drop"})", 400);
    Control("/control/faults", R"({"path":"/img/anna.jpg","kind":"status","status":200})", 400);
    Control("/control/nothing", "{}", 404);
}

TEST_F(DevServiceTest, InjectedFaultsMeetTheNextRequestsOfAPath) {
    SignIn(u"anna@ulmora.example"_s);
    ServiceClient client;
    // A count of 2 meets the next two updates and leaves the third alone.
    Control("/control/faults",
            R"({"path":"/sitesusers/updateop.php","count":2,"kind":"status","status":503})");
    EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure);
    EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure);
    EXPECT_NO_THROW(PostUpdate(client, CookieValue, u"[]"_s));

    // curl sends a request again once when a kept-alive connection closes without a reply.
    Control("/control/faults", R"({"path":"/sitesusers/updateop.php","count":2,"kind":"drop"})");
    // This one call uses up both drops, one for the first attempt and one for curl's repeat. With
    // a count of 1 the repeat would get through and nothing would be thrown.
    EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure);
    // Also leaves a kept-alive connection behind, which the picture request below needs for curl
    // to repeat it in the same way.
    EXPECT_NO_THROW(PostUpdate(client, CookieValue, u"[]"_s));
    Control("/control/faults", R"({"path":"/img/anna.jpg","count":2,"kind":"drop"})");
    EXPECT_THROW(GetServicePicture(client, u"anna.jpg"_s), ServiceFailure);

    // A stall longer than the console waits fails the request; the stall ends with the service.
    SetServiceTimeoutsForTests(ServiceTimeouts{milliseconds(10000), seconds(1)});
    Control("/control/faults",
            R"({"path":"/sitesusers/updateop.php","kind":"stall","seconds":30})");
    EXPECT_THROW(PostUpdate(client, CookieValue, u"[]"_s), ServiceFailure);
    Control("/control/faults",
            R"({"path":"/sitesusers/updateop.php","kind":"stall","seconds":0.2})");
    // Starts on a new connection, not on the one whose request was given up.
    ServiceClient patient;
    EXPECT_NO_THROW(PostUpdate(patient, CookieValue, u"[]"_s));

    // In the order of the list: the sign-in, two updates refused with 503, one that passes, one
    // dropped twice, one that passes, the picture dropped twice, and the short stall.
    std::vector<std::string> faults;
    for (const QJsonValue& logged : LoggedRequests())
        faults.push_back(logged.toObject().value(u"fault"_s).toString().toStdString());
    // The sign-in comes first; the long stall is logged only once it ends, with the service.
    const std::vector<std::string> expected{"",     "status", "status", "",     "drop",
                                            "drop", "",       "drop",   "drop", "stall"};
    EXPECT_EQ(faults, expected);
}

TEST_F(DevServiceTest, TheReadBackShowsDecodedFieldsButNoSecret) {
    const QString cookie = SignIn(u"anna@ulmora.example"_s);
    ServiceClient client;
    // A sign-in with the cookie alone, to see a real cookie masked; the "0" of a sign-in by hand
    // stays readable in the log.
    PostSignInWithCookie(client, cookie);
    // No visitor 5 was added, yet the request is logged with its fields.
    PostSaveVisitorCard(client, CookieValue, 5, u"Иван"_s, QString(), u"i@x.ru"_s, u"a\r\nb\r\n"_s);

    const httplib::Result raw =
        Raw()->Get("/control/requests", {{"X-Control-Token", service->ControlToken()}});
    ASSERT_TRUE(raw);
    // Searches the reply as raw text, so the cookie or the password would be found anywhere in it,
    // not just in the fields compared below.
    EXPECT_EQ(raw->body.find(cookie.toStdString()), std::string::npos);
    EXPECT_EQ(raw->body.find(DemoPassword), std::string::npos);

    const QJsonArray requests = LoggedRequests();
    ASSERT_GE(requests.size(), 3);
    // Joins each field as "name encoding value", so the empty phone ends in a space after its
    // encoding.
    auto fields = [&](int index) {
        std::vector<std::string> texts;
        for (const QJsonValue& field : requests[index].toObject().value(u"fields"_s).toArray()) {
            const QJsonObject f = field.toObject();
            texts.push_back((f.value(u"name"_s).toString() + u' ' +
                             f.value(u"encoding"_s).toString() + u' ' +
                             f.value(u"value"_s).toString())
                                .toStdString());
        }
        return texts;
    };
    EXPECT_EQ(fields(0),
              (std::vector<std::string>{"cookies plain 0", "login plain anna@ulmora.example",
                                        "password plain ****"}));
    // The sign-in is put down to the operator it let in, though it carried the cookie "0".
    EXPECT_EQ(requests[0].toObject().value(u"operator"_s).toInt(), Anna);
    EXPECT_EQ(fields(1), std::vector<std::string>{"cookies plain ****"});
    EXPECT_EQ(fields(2), (std::vector<std::string>{
                             "cookies plain ****", "userid plain 5", "name utf-8 Иван",
                             "phone utf-8 ", "email utf-8 i@x.ru", "comment utf-8 a\r\nb\r\n"}));
    EXPECT_EQ(requests[2].toObject().value(u"operator"_s).toInt(), Anna);
}

TEST_F(DevServiceTest, MalformedBodiesOfAnySizeNeverBringItDown) {
    const QString cookie = SignIn(u"anna@ulmora.example"_s);
    // A valid form with a working cookie, so that the changes can strike anywhere: boundaries,
    // part headers, cookie or message times.
    const MultipartBody valid = BuildMultipartBody(
        {PlainField(u"cookies"_s, cookie),
         PlainField(u"usersmsgtime"_s, UsersMsgTimeText({{1, u"2024-03-01 10:00:00"_s},
                                                         {2, u"2024-03-01 10:00:01"_s}}))});
    const std::string type = valid.ContentType().toStdString();
    // The fixed seed gives the same sequence of numbers in each run.
    std::mt19937 random(7);
    auto client = Raw();
    for (int round = 0; round < 300; ++round) {
        std::string body = valid.bytes.toStdString();
        // The limit is drawn anew at each check and lies between 1 and 4. The first change thus
        // always happens, a second with a chance of 3 in 4, and a fifth never.
        for (int change = 0; change < 1 + int(random() % 4); ++change) {
            // The body is never empty here, as an emptied one is replaced by "-" below, so the
            // remainder is defined.
            const size_t at = random() % body.size();
            switch (random() % 4) {
            case 0:
                body[at] = char(random() % 256);
                break;
            case 1:
                // erase stops at the end of the string, so the length may reach past it.
                body.erase(at, 1 + random() % 20);
                break;
            case 2:
                body.insert(at, std::string(1 + random() % 100, char(random() % 256)));
                break;
            default:
                body.resize(at);
                break;
            }
            if (body.empty())
                body = "-";
        }
        const httplib::Result result = client->Post("/sitesusers/updateop.php", body, type);
        ASSERT_TRUE(result) << "round " << round;
        // 200 is possible too, since a change may leave the form valid, for instance a byte
        // replaced by itself.
        EXPECT_TRUE(result->status == 200 || result->status == 400) << result->status;
    }

    // One byte over the limit must be refused.
    const std::string huge(DevService::MaxBodyBytes + 1, 'x');
    EXPECT_EQ(client->Post("/sitesusers/updateop.php", huge, type)->status, 413);
    size_t sent = 0;
    // No length is given beforehand, so httplib sends the body in chunks and the service can
    // notice the excess only while it reads.
    const httplib::Result chunked = Raw()->Post(
        "/sitesusers/updateop.php",
        [&](size_t, httplib::DataSink& sink) {
            // Ends the upload at four times the limit even if nothing has refused it by then.
            if (sent >= 4 * DevService::MaxBodyBytes) {
                sink.done();
                return true;
            }
            sent += 65536;
            // Each chunk is the beginning of huge, which must therefore hold at least 65536 bytes.
            return sink.write(huge.data(), 65536);
        },
        type);
    if (chunked) { // the service may also close the connection before the upload ends
        EXPECT_EQ(chunked->status, 413);
    }

    ServiceClient console;
    TUsersSB users;
    // After all of this the console must still be served, with a reply its reader accepts.
    EXPECT_NO_THROW(ParseUsers(PostUpdate(console, CookieValue, u"[]"_s), users));
}

TEST_F(DevServiceTest, SlowClientsLeaveTheOthersServed) {
    // Those connected keep sending, well within the read timeout, while more connect: more of
    // them than there used to be threads.
    std::mutex mutex;
    // Lets the dripping thread end at once, not after the rest of its half second.
    std::condition_variable stop;
    bool done = false;
    std::vector<std::unique_ptr<SlowClient>> slow;
    // wait_for returns false when 500 ms pass with done still false, and then each client sends a
    // line. While it waits it gives up the mutex, which lets the test add clients in between.
    std::thread dripping([&] {
        std::unique_lock lock(mutex);
        while (!stop.wait_for(lock, milliseconds(500), [&] { return done; }))
            for (const auto& client : slow)
                client->SendHeaderLine();
    });
    // Has to run before the test function is left, since destroying a thread that is still
    // joinable ends the process. The inner block releases the mutex before join, because the
    // thread needs it to wake up and return.
    const auto stopDripping = [&] {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        stop.notify_all();
        dripping.join();
    };
    for (int i = 0; i < 40; ++i) {
        // The handshake is made without holding the mutex, so the clients already connected keep
        // sending meanwhile.
        auto client = std::make_unique<SlowClient>(service->Port(), service->CaFile());
        if (!client->Started()) {
            stopDripping();
            FAIL() << "connection " << i << " got no TLS handshake";
        }
        std::lock_guard lock(mutex);
        slow.push_back(std::move(client));
    }

    auto client = Raw();
    client->set_connection_timeout(seconds(60));
    client->set_read_timeout(seconds(60));
    const httplib::Result picture = client->Get("/img/anna.jpg");
    // Comes before the assertion on the picture, which may leave the function.
    stopDripping();
    ASSERT_TRUE(picture) << httplib::to_string(picture.error());
    EXPECT_EQ(picture->status, 200);
    for (const auto& each : slow)
        EXPECT_EQ(each->received, "") << "a request still coming has no answer";
}

TEST_F(DevServiceTest, ARequestMustArriveWithinTheTimeLimitButMayTakeLongToAnswer) {
    QTemporaryDir otherData;
    // Port 0 lets the system choose a free port, and the separate folder keeps this service's
    // files apart from those of the fixture's service.
    DevServiceOptions options{"127.0.0.1", 0, otherData.path().toStdString()};
    options.requestTimeLimit = milliseconds(500);
    DevService strict(Demo(), options, clock.AsClock());
    strict.Start();

    // Header lines come faster than the read timeout, for as long as the service takes them.
    SlowClient slow(strict.Port(), strict.CaFile());
    ASSERT_TRUE(slow.Started());
    bool closed = false;
    // The end shows either as a failed write or in ClosedWithin, whose wait of up to 200 ms also
    // spaces the lines. With a limit of 500 ms it is due after about three lines.
    for (int line = 0; line < 300 && !closed; ++line) // a minute at most
        closed = !slow.SendHeaderLine() || slow.ClosedWithin(milliseconds(200));
    EXPECT_TRUE(closed);
    EXPECT_EQ(slow.received, "") << "cut off without an answer";

    // Answering is not timed: a stalled answer still comes, and the kept connection serves on.
    httplib::Client client(strict.BaseUrl());
    client.set_ca_cert_path(strict.CaFile().string());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    client.set_read_timeout(seconds(60));
    // The stall of 1.5 s is three times the limit for a request to arrive, so a limit that also
    // covered the answer would cut it off.
    const httplib::Result fault =
        client.Post("/control/faults", {{"X-Control-Token", strict.ControlToken()}},
                    R"({"path":"/img/anna.jpg","kind":"stall","seconds":1.5})", "application/json");
    ASSERT_TRUE(fault);
    ASSERT_EQ(fault->status, 200) << fault->body;
    // The first picture meets the stall; the second finds the fault spent.
    for (int i = 0; i < 2; ++i) {
        const httplib::Result picture = client.Get("/img/anna.jpg");
        ASSERT_TRUE(picture) << httplib::to_string(picture.error());
        EXPECT_EQ(picture->status, 200);
    }
    strict.Stop();
}

TEST_F(DevServiceTest, ATickHookDrivesTheStateWhileTheServiceRuns) {
    QTemporaryDir otherData;
    DevService simulated(Demo(), {"127.0.0.1", 0, otherData.path().toStdString()}, clock.AsClock());
    std::mutex mutex;
    std::condition_variable ticked;
    int ticks = 0;
    // The visitor is added before the tick is counted, so three counted ticks mean at least three
    // visitors. More ticks may come before Stop, hence the checks with >=.
    simulated.SetTickHook(milliseconds(10), [&](ServiceState& state) {
        VisitorSeed seed;
        seed.siteId = Shop;
        state.AddVisitor(seed);
        std::lock_guard lock(mutex);
        ++ticks;
        ticked.notify_all();
    });
    simulated.Start();
    {
        // The wait gives up the mutex, which the hook needs for counting.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ticked.wait_for(lock, seconds(30), [&] { return ticks >= 3; }));
    }
    simulated.Stop();
    EXPECT_GE(simulated.State().VisitorIds().size(), 3u);
    EXPECT_TRUE(service->State().VisitorIds().empty()) << "each service has its own state";
}

TEST_F(DevServiceTest, RepliesAreCompressedOnlyWhenAskedAndReadTheSame) {
    QTemporaryDir plainData;
    DevServiceOptions plainOptions{"127.0.0.1", 0, plainData.path().toStdString()};
    plainOptions.compressedReplies = false;
    DevService plain(Demo(), plainOptions, clock.AsClock());
    plain.Start();
    // The same visitors on both, enough to make a reply worth compressing.
    for (DevService* each : {service.get(), &plain}) {
        // Both services get the same visitors in the same order and share one clock, so their
        // replies can be compared character by character.
        for (int i = 0; i < 300; ++i) {
            VisitorSeed seed;
            seed.siteId = Shop;
            seed.name = "Посетитель " + std::to_string(i);
            // Keeps the last part of the address between 0 and 249; visitor 250 has the address of
            // visitor 0 again.
            seed.ip = "10.0.1." + std::to_string(i % 250);
            seed.page = "https://shop.example.com/catalog/" + std::to_string(i);
            each->State().AddVisitor(seed);
        }
    }
    // What the console reads from each: the same document, however it travelled.
    const QString compressedRead = [&] {
        SignIn(u"anna@ulmora.example"_s);
        ServiceClient client;
        return PostUpdate(client, CookieValue, u"[]"_s).Text();
    }();
    const QString plainRead = [&] {
        // Turns the console to the other service for this block. SignIn then stores that service's
        // cookie in CookieValue, so the test has to sign in again before its requests to the first
        // service.
        ConsolePointedAt pointedAtPlain(plain);
        SignIn(u"anna@ulmora.example"_s);
        ServiceClient client;
        return PostUpdate(client, CookieValue, u"[]"_s).Text();
    }();
    // Without this, two short or empty replies could agree and prove nothing about compression.
    ASSERT_GT(compressedRead.size(), 20000);
    EXPECT_EQ(compressedRead, plainRead);
    TUsersSB users;
    ParseUsers(compressedRead, users);
    EXPECT_EQ(users.size(), 300);

    // On the wire, by what the request accepts.
    SignIn(u"anna@ulmora.example"_s);
    // One body serves all the cases: no sign-in follows, so its cookie stays valid.
    const MultipartBody update = BuildMultipartBody(
        {PlainField(u"cookies"_s, CookieValue), PlainField(u"usersmsgtime"_s, u"[]"_s)});
    // br wins where gzip is accepted as well, q=0 rules a coding out even beside "*", and names
    // match in either case. deflate alone gets an uncompressed reply. An empty coding stands for a
    // reply without Content-Encoding, since httplib gives an empty string for a header that is
    // absent.
    const struct {
        const char* accept;
        const char* coding;
    } cases[] = {
        {nullptr, ""},
        {"gzip", "gzip"},
        {"gzip, deflate, br, zstd", "br"},
        {"br;q=0, gzip", "gzip"},
        {"GZIP;q=0.5", "gzip"},
        {"*", "br"},
        {"*, br;q=0", "gzip"},
        {"identity", ""},
        {"deflate", ""},
    };
    // This client leaves the body as it came, so its size is the size on the wire; the other one
    // unpacks it.
    auto raw = Raw();
    raw->set_decompress(false);
    auto decoding = Raw();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept ? c.accept : "no Accept-Encoding");
        httplib::Headers headers;
        if (c.accept)
            headers.emplace("Accept-Encoding", c.accept);
        const std::string type = update.ContentType().toStdString();
        const httplib::Result sent =
            raw->Post("/sitesusers/updateop.php", headers, update.bytes.toStdString(), type);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->status, 200);
        EXPECT_EQ(sent->get_header_value("Content-Encoding"), c.coding);
        EXPECT_EQ(sent->get_header_value("Content-Type"), "application/json; charset=utf-8");
        // Required of uncompressed replies too: a cache needs it to know that the reply depends on
        // what the request accepts.
        EXPECT_EQ(sent->get_header_value("Vary"), "Accept-Encoding");
        if (*c.coding) {
            EXPECT_LT(sent->body.size(), compressedRead.toUtf8().size() / 8);
        }
        const httplib::Result read =
            decoding->Post("/sitesusers/updateop.php", headers, update.bytes.toStdString(), type);
        ASSERT_TRUE(read);
        EXPECT_EQ(Q(read->body), compressedRead);
    }
    // The service without compression ignores what the client accepts.
    httplib::Client plainRaw(plain.BaseUrl());
    plainRaw.set_ca_cert_path(plain.CaFile().string());
    plainRaw.enable_server_certificate_verification(true);
    plainRaw.set_decompress(false);
    const httplib::Result uncompressed =
        plainRaw.Get("/control/requests", {{"X-Control-Token", plain.ControlToken()},
                                           {"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(uncompressed);
    EXPECT_EQ(uncompressed->status, 200);
    EXPECT_FALSE(uncompressed->has_header("Content-Encoding"));
    // The log is a JSON object, so an opening brace as the first byte shows that the body was sent
    // plain.
    EXPECT_EQ(uncompressed->body.front(), '{');
    plain.Stop();
}

TEST_F(DevServiceTest, APostWithNeitherLengthNorChunksHasAnEmptyBody) {
    const std::string token = "X-Control-Token: " + service->ControlToken() + "\r\n";
    // The headers announce neither a length nor chunks, and in HTTP such a request has no body.
    // The service has to answer at the blank line and not wait for more bytes.
    SlowClient clear(service->Port(), service->CaFile(),
                     "POST /control/requests/clear HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token);
    ASSERT_TRUE(clear.Started());
    ASSERT_TRUE(clear.EndHeaders());
    const std::string cleared = clear.AnswerHolding(R"({"done":true})");
    // rfind from position 0 finds the text at the very start or not at all.
    EXPECT_EQ(cleared.rfind("HTTP/1.1 200", 0), 0u) << cleared;
    EXPECT_NE(cleared.find(R"({"done":true})"), std::string::npos) << cleared;

    // An endpoint of the console takes the empty body as a form that breaks the contract.
    SlowClient update(service->Port(), service->CaFile());
    ASSERT_TRUE(update.Started());
    ASSERT_TRUE(update.EndHeaders());
    // The first newline already ends the status line, which is all that the next check needs.
    const std::string refused = update.AnswerHolding("\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 400", 0), 0u) << refused;
    const QJsonArray logged = LoggedRequests();
    ASSERT_FALSE(logged.isEmpty());
    const QString error = logged.last().toObject().value(u"error"_s).toString();
    EXPECT_FALSE(error.isEmpty());
    // A body that was never announced must fail as a form and not be taken for one that broke off.
    EXPECT_NE(error, u"request body cut short"_s);
}

TEST_F(DevServiceTest, AGarbageFaultAnswersOkWithWhatNoReaderAccepts) {
    SignIn(u"anna@ulmora.example"_s);
    ServiceClient client;
    // No count is given, so each call garbles a single request.
    const auto garbage = [&](const char* path) {
        Control("/control/faults", std::string(R"({"path":")") + path + R"(","kind":"garbage"})");
    };
    garbage("/sitesusers/updateop.php");
    TUsersSB users;
    // The status is 200, so the request itself succeeds and it is the reader that throws.
    // ReplyError tells this apart from the ServiceFailure of a failed request.
    EXPECT_THROW(ParseUsers(PostUpdate(client, CookieValue, u"[]"_s), users), ReplyError);
    garbage("/sitesusers/updateop.php");
    TOperators ops;
    EXPECT_THROW(ParseOps(PostUpdate(client, CookieValue, u"[]"_s), ops), ReplyError);
    garbage("/sitesusers/getstatususrtying.php");
    TUserTyping typing;
    EXPECT_THROW(ParseUserTyping(PostGetVisitorTyping(client, CookieValue, 1), typing), ReplyError);
    garbage("/sitesusers/loginoperator.php");
    EXPECT_THROW(GetJsonString(PostSignInWithCookie(client, CookieValue), "cookies"), ReplyError);
    garbage("/img/anna.jpg");
    // No reader parses a picture here, so the bytes are returned without an exception; the check
    // is that they lack the FF D8 with which a JPEG starts.
    EXPECT_FALSE(GetServicePicture(client, u"anna.jpg"_s).startsWith("\xFF\xD8")) << "no JPEG";
    // The fault is spent: the next reply reads again.
    EXPECT_NO_THROW(ParseUsers(PostUpdate(client, CookieValue, u"[]"_s), users));

    // Five are expected: two updates, the typing query, the sign-in and the picture, each logged
    // with the status 200 that the client saw.
    int garbled = 0;
    for (const QJsonValue& logged : LoggedRequests()) {
        const QJsonObject request = logged.toObject();
        if (request.value(u"fault"_s) != u"garbage"_s)
            continue;
        ++garbled;
        EXPECT_EQ(request.value(u"status"_s).toInt(), 200);
    }
    EXPECT_EQ(garbled, 5);
}

} // namespace
