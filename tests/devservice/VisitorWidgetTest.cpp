/*
 * Plays the visitor's side of the chat widget against the service and checks what reaches the
 * console's side. In the fixture tests a page arrives over HTTPS, receives a token and sends its
 * later actions with that token, while the console's calls go to the same service with the cookie
 * in CookieValue. Actions therefore need an earlier arrival, and the console's calls need a
 * sign-in that has filled the cookie. The last test leaves HTTP out and drives the widget object
 * directly, with time moved by hand.
 */
#include "Demo.h"

#include "DevService.h"
#include "ServiceUnderTest.h"
#include "ServiceState.h"
#include "VisitorWidget.h"

#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <httplib.h>

using namespace devservice;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

// The cookie the requests of the running test carry, as the console's session would.
QString CookieValue = QStringLiteral("0");

// Text that does not parse, or that is no JSON object, gives an empty object, so callers see
// missing fields and not a crash.
QJsonObject Object(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// The service on a free port with its own CA; a visitor page's requests over HTTPS, and the
// console pointed at the same service.
class VisitorWidgetTest : public testing::Test {
protected:
    // The directory outlives the single tests: the services of the suite are all started on this
    // one path, and it is removed from disk when the suite ends.
    static void SetUpTestSuite() { dataDir = new QTemporaryDir; }
    static void TearDownTestSuite() { delete dataDir; }

    // The service has to run before the console is pointed at it. The cookie goes back to "0" so
    // that one test's sign-in does not carry over into the next.
    void SetUp() override {
        service = StartDemoService(Demo(), dataDir->path(), clock.AsClock());
        pointed.emplace(*service);
        CookieValue = u"0"_s;
    }

    // The reverse of SetUp: the console is released first, while the service still runs.
    void TearDown() override {
        pointed.reset();
        service->Stop();
    }

    // A new client for each request, so no connection is carried over and the token header is what
    // ties a visitor's requests together. The certificate check stays on with the service's own CA
    // file, so the TLS setup is tested along with the replies.
    httplib::Client Browser() const {
        httplib::Client client(service->BaseUrl());
        client.set_ca_cert_path(service->CaFile().string());
        client.enable_server_certificate_verification(true);
        return client;
    }

    // One request of the page's script; the reply's status checked.
    QJsonObject Api(const std::string& action, const std::string& token, const std::string& body,
                    int status = 200) {
        httplib::Headers headers;
        // An empty token sends no header at all; an arrival needs this, and so does the check of a
        // request without a token.
        if (!token.empty())
            headers.emplace(VisitorWidget::TokenHeader, token);
        const httplib::Result result =
            Browser().Post("/widget/api/" + action, headers, body, "application/json");
        // Without a reply the result must not be dereferenced, so the failure is recorded and the
        // caller gets an empty object.
        EXPECT_TRUE(result) << action;
        if (!result)
            return {};
        // A wrong status is recorded but does not stop the test. The body is parsed for error
        // statuses too, which the 401 checks use to look for the "error" field.
        EXPECT_EQ(result->status, status) << action << " " << body << ": " << result->body;
        return Object(result->body);
    }

    // Brings a visitor to a site and gives the token for the later calls. The page is pasted into
    // the JSON unescaped, so it must hold no quotes or backslashes. The referrer is fixed, and its
    // Cyrillic query is read back later in the console's list of visitors.
    std::string Arrive(int site = Shop, const std::string& page = "/") {
        const std::string token = Api("arrive", {},
                                      R"({"site":)" + std::to_string(site) + R"(,"page":")" + page +
                                          R"(","referrer":"https://search.example/?q=чайник"})")
                                      .value(u"token"_s)
                                      .toString()
                                      .toStdString();
        EXPECT_EQ(token.size(), 64u);
        return token;
    }

    QJsonObject Chat(const std::string& token) { return Api("chat", token, "{}"); }

    // {"text":...} as the page's script writes it.
    static std::string Text(const std::string& text) {
        // Built by Qt and not pasted together, so quotes and control characters in the text are
        // escaped as JSON requires.
        return QJsonDocument(QJsonObject{{u"text"_s, QString::fromStdString(text)}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    }

    static TUsersSB Users(const ReplyText& reply) {
        TUsersSB users;
        ParseUsers(reply, users);
        return users;
    }

    void AfterSeconds(int seconds) { clock.Advance(std::chrono::seconds(seconds)); }

    static inline QTemporaryDir* dataDir = nullptr;
    // Declared before the service and so destroyed after it, because the service takes its time
    // from this clock.
    ManualClock clock{TestStart() + milliseconds(300)};
    std::unique_ptr<DevService> service;
    // Optional, so that TearDown can end it before the service stops and not only when the fixture
    // is destroyed.
    std::optional<ConsolePointedAt> pointed;
};

// The policy header names a nonce, and the script and style elements of the page must carry the
// same one, or a browser would refuse them.
TEST_F(VisitorWidgetTest, ThePageComesWithAStrictPolicyAndNoExternalParts) {
    const httplib::Result page = Browser().Get("/widget?site=101");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const QString html = QString::fromStdString(page->body);
    const QString policy =
        QString::fromStdString(page->get_header_value("Content-Security-Policy"));
    // The later checks use the captured value itself, so a page whose nonce has the right form but
    // differs from the header fails.
    const QRegularExpressionMatch nonce =
        QRegularExpression(u"script-src 'nonce-([0-9a-f]{32})'"_s).match(policy);
    ASSERT_TRUE(nonce.hasMatch()) << policy.toStdString();
    EXPECT_TRUE(policy.startsWith(u"default-src 'self';"_s));
    EXPECT_TRUE(policy.contains(u"style-src 'nonce-"_s + nonce.captured(1) + u"'"_s));
    // One word covers 'unsafe-inline' and 'unsafe-eval' alike.
    EXPECT_FALSE(policy.contains(u"unsafe"_s));
    // Counted twice, bare and with the nonce: a second script without a nonce would raise the
    // first count to 2 and leave the other at 1.
    EXPECT_EQ(html.count(u"<script"_s), 1);
    EXPECT_EQ(html.count(u"<script nonce=\""_s + nonce.captured(1) + u"\">"_s), 1);
    EXPECT_EQ(html.count(u"<style nonce=\""_s + nonce.captured(1) + u"\">"_s), 1);
    EXPECT_EQ(html.count(u"<style"_s), 1);
    EXPECT_TRUE(html.contains(u"shop.example.com"_s));
    EXPECT_TRUE(html.contains(u"Оператор печатает..."_s));
    // What comes from the operator is put in as text; the page loads nothing from elsewhere.
    for (const QString& forbidden :
         {u"innerHTML"_s, u"outerHTML"_s, u"insertAdjacentHTML"_s, u"document.write"_s, u"eval("_s,
          u"src=\"http"_s, u"href=\"http"_s, u"url(http"_s, u"@import"_s})
        EXPECT_FALSE(html.contains(forbidden)) << forbidden.toStdString();
    // textContent takes the message as plain text, so markup in it is shown and not parsed.
    EXPECT_TRUE(html.contains(u"text.textContent = message.msg"_s));

    const httplib::Result again = Browser().Get("/widget?site=101");
    ASSERT_TRUE(again);
    EXPECT_NE(again->get_header_value("Content-Security-Policy"), policy.toStdString())
        << "a fresh nonce per page";

    // Deleted while the service runs, so a site that is gone is refused just as one that never
    // existed.
    ASSERT_TRUE(service->State().DeleteSite(7, Clinic)); // Жанна serves every site
    // "101x" must not be read as 101, and 99999999999 does not fit 32 bits, so trailing text and
    // overflow have to be refused and not turned into some other site.
    for (const char* site : {"999", "", "abc", "101x", "-101", "99999999999", "103"}) {
        const httplib::Result missing = Browser().Get(std::string("/widget?site=") + site);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404) << site;
    }
    const httplib::Result noQuery = Browser().Get("/widget");
    ASSERT_TRUE(noQuery);
    EXPECT_EQ(noQuery->status, 404);
}

// Follows one conversation from both ends. Most steps are made on one side and read on the other,
// and later checks build on earlier messages, so the order matters.
TEST_F(VisitorWidgetTest, AVisitorOfThePageChatsWithTheConsole) {
    const std::string token = Arrive(Shop, "/delivery/");
    ServiceClient console;
    CookieValue = GetJsonString(
        PostSignInByHand(console, u"anna@ulmora.example"_s, QString::fromUtf8(DemoPassword)),
        "cookies");

    // The console holds no dialog yet, so it sends an empty list of last message times.
    TUsersSB users = Users(PostUpdate(console, CookieValue, UsersMsgTimeText({})));
    ASSERT_EQ(users.size(), 1);
    const int id = users[0].id;
    EXPECT_EQ(users[0].ip, u"127.0.0.1"_s);
    EXPECT_EQ(users[0].urlfrom, u"https://search.example/?q=чайник"_s);
    EXPECT_EQ(users[0].urlto, u"shop.example.com"_s);
    // The page sent just the path /delivery/; the service puts it behind the site's host.
    EXPECT_EQ(users[0].view, u"https://shop.example.com/delivery/"_s);
    EXPECT_EQ(users[0].dialogscnt, u"0"_s);

    Api("browse", token, R"({"page":"/catalog/kettles/"})");
    Api("typing", token, R"({"typing":true})");
    TUserTyping typing;
    ParseUserTyping(PostGetVisitorTyping(console, CookieValue, id), typing);
    EXPECT_EQ(typing.watch, u"https://shop.example.com/catalog/kettles/"_s);
    // The arrival at /delivery/ is the first view and the browse to /catalog/kettles/ the second.
    EXPECT_EQ(typing.pageviews, u"2"_s);
    EXPECT_EQ(typing.usrtyping, u"1"_s);

    EXPECT_EQ(Api("request", token, Text("Где мой заказ? <b>срочно</b>")).value(u"done"_s),
              QJsonValue(true));
    ParseUserTyping(PostGetVisitorTyping(console, CookieValue, id), typing);
    EXPECT_EQ(typing.usrtyping, u"0"_s) << "the first message ends the typing";
    AfterSeconds(1);
    TUserDialog requests;
    ParseRequestDialogs(PostUpdate(console, CookieValue, UsersMsgTimeText({})), requests);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].id, id);
    // In this direction markup is escaped before the console gets it. The operator's answer below
    // goes the other way and must stay as written, since the page inserts it as text.
    EXPECT_TRUE(requests[0].msgs.contains(u"Где мой заказ? &lt;b&gt;срочно&lt;/b&gt;"_s));
    // The message time the console now holds for this visitor; it is sent back with the next
    // update that is read as dialogs.
    const QString held = requests[0].msgtime.text();

    PostOperatorTyping(console, CookieValue, id, true);
    QJsonObject chat = Chat(token);
    EXPECT_TRUE(chat.value(u"operatortyping"_s).toBool());
    EXPECT_EQ(chat.value(u"operator"_s).toString(), u""_s) << "nobody took the request yet";

    const QString answer = u"<img src=x onerror=alert(1)> Добрый день! Заказ в пути."_s;
    PostMessageToVisitor(console, CookieValue, id, answer);
    chat = Chat(token);
    EXPECT_FALSE(chat.value(u"operatortyping"_s).toBool()) << "the message ends the typing";
    EXPECT_EQ(chat.value(u"operator"_s).toString(), u"Анна Петрова"_s);
    EXPECT_EQ(chat.value(u"operatorpicture"_s).toString(), u"anna.jpg"_s);
    const QJsonArray messages = chat.value(u"messages"_s).toArray();
    ASSERT_EQ(messages.size(), 2);
    // "1" marks a message to the operator and "0" one from the operator; the request comes before
    // the answer.
    EXPECT_EQ(messages[0].toObject().value(u"toop"_s).toString(), u"1"_s);
    EXPECT_EQ(messages[1].toObject().value(u"toop"_s).toString(), u"0"_s);
    EXPECT_EQ(messages[1].toObject().value(u"msg"_s).toString(), answer) << "as written";

    Api("message", token, Text("Спасибо!"));
    AfterSeconds(1);
    TUserDialog dialogs;
    ParseDialogs(PostUpdate(console, CookieValue, UsersMsgTimeText({{id, held}})), dialogs);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].msgs.contains(u"Спасибо!"_s));
    // The request, the answer and the thanks have all been written by now, yet just one message
    // counts as new.
    EXPECT_EQ(dialogs[0].newmsgcnt.text(), u"1"_s);

    // A blocked visitor's page can no longer write.
    PostBlockVisitor(console, CookieValue, id);
    // The refusal is a normal reply with status 200 and done set to false, not a 401: the block
    // stops the writing, while the token is still recognised.
    EXPECT_EQ(Api("message", token, Text("Ау?")).value(u"done"_s), QJsonValue(false));
}

// Both visitors are on the same site, so nothing but the token can keep their messages apart.
TEST_F(VisitorWidgetTest, OnlyTheTokenActsForItsVisitor) {
    const std::string first = Arrive();
    const std::string second = Arrive();
    EXPECT_NE(first, second);
    Api("request", second, Text("второй"));
    EXPECT_TRUE(Chat(first).value(u"messages"_s).toArray().isEmpty());
    EXPECT_EQ(Chat(second).value(u"messages"_s).toArray().size(), 1);

    // Neither no token, another text nor a visitor's id stands for a visitor.
    const std::vector<int> ids = service->State().VisitorIds();
    // The third text is a real token with one character added, which a comparison of the beginning
    // alone would accept.
    for (const std::string& token :
         {std::string(), std::string(64, '0'), first + "0", std::to_string(ids.front())})
        EXPECT_TRUE(Api("message", token, Text("чужое"), 401).contains(u"error"_s)) << token;
    EXPECT_TRUE(Chat(first).value(u"messages"_s).toArray().isEmpty());

    // A visitor who is gone: the page learns it and may arrive again.
    service->State().RemoveVisitor(ids.front());
    // The first call after the removal is told 410, and the token is forgotten with it. The same
    // call then gets 401, like a token that was never given out, so these two lines cannot change
    // places.
    Api("chat", first, "{}", 410);
    Api("chat", first, "{}", 401);
}

TEST_F(VisitorWidgetTest, MalformedRequestsAreRefused) {
    // A valid token is used for the whole table, so a refusal comes from the action or the body
    // and not from the sign of who is asking.
    const std::string token = Arrive();
    // Cut further down to one character over the limit, the shortest text that must be refused for
    // its length.
    const std::string longest(VisitorWidget::MaxMessageChars * 2, 'x');
    const std::string cyrillic = [] {
        std::string text;
        // The letter takes two bytes in UTF-8, so the text is exactly at the limit in characters
        // and at twice the limit in bytes.
        for (size_t i = 0; i < VisitorWidget::MaxMessageChars; ++i)
            text += "ж";
        return text;
    }();
    // Text of white space alone counts as empty. In that case the raw string leaves \n and \t to
    // the JSON parser, so the service sees a real line feed and tab. A body such as [] is valid
    // JSON but no object, and is refused as well.
    const struct {
        const char* action;
        std::string body;
        int status;
    } cases[] = {
        {"browse", R"({"page":"/etc/passwd"})", 400},
        {"browse", R"({"page":"https://evil.example/"})", 400},
        {"browse", R"({})", 400},
        {"typing", R"({"typing":"yes"})", 400},
        {"request", R"({"text":""})", 400},
        {"request", R"({"text":" \n\t "})", 400},
        {"message", R"({"text":5})", 400},
        {"message", Text(longest.substr(0, VisitorWidget::MaxMessageChars + 1)), 400},
        {"message", Text(cyrillic), 200}, // the limit counts characters, not bytes
        {"message", "not json", 400},
        {"message", "[]", 400},
        {"delete", "{}", 404},
    };
    // Api does not stop the test on a mismatch, so one run reports each case that differs.
    for (const auto& c : cases)
        Api(c.action, token, c.body, c.status);

    // A number that names no site is 404, while a site given as text is malformed and 400. An
    // unknown page is accepted on arrival, although browse refuses one.
    Api("arrive", {}, R"({"site":999})", 404);
    Api("arrive", {}, R"({"site":"101"})", 400);
    Api("arrive", {}, R"({"site":101,"page":"/nowhere/"})", 200); // lands on the home page
    const httplib::Result unknownPath = Browser().Post("/widget/api/", "{}", "application/json");
    ASSERT_TRUE(unknownPath);
    EXPECT_EQ(unknownPath->status, 404);
}

// The page of a closed tab stops asking; its visitor leaves after a while.
TEST(VisitorWidget, IdleVisitorsLeave) {
    ManualClock clock{TestStart()};
    ServiceState state(Demo(), clock.AsClock());
    // The widget and the state read the same clock, so one Advance ages the visitors for both.
    VisitorWidget widget(Demo(), state, clock.AsClock());
    auto arrive = [&] {
        const WidgetAnswer answer = widget.Api("arrive", {}, R"({"site":102})", "10.0.0.1");
        EXPECT_EQ(answer.status, 200);
        return Object(answer.body).value(u"token"_s).toString().toStdString();
    };
    const std::string open = arrive();
    const std::string closed = arrive();
    ASSERT_EQ(state.VisitorIds().size(), 2u);

    // Both visitors have now been silent for exactly the limit. The chat call below renews the
    // time of the open page and leaves the closed one as it is.
    clock.Advance(VisitorWidget::IdleLimit);
    EXPECT_EQ(widget.Api("chat", open, {}, "10.0.0.1").status, 200);
    widget.RemoveIdleVisitors();
    EXPECT_EQ(state.VisitorIds().size(), 2u) << "exactly the limit is not over it";

    // The closed page is now one second over the limit and the open one has been silent for one
    // second, so exactly one visitor goes.
    clock.Advance(seconds(1));
    widget.RemoveIdleVisitors();
    EXPECT_EQ(state.VisitorIds().size(), 1u);
    // Removal for idleness forgets the token at once: the first call already gets 401, without the
    // 410 that follows a removal from the state.
    EXPECT_EQ(widget.Api("chat", closed, {}, "10.0.0.1").status, 401);
    EXPECT_EQ(widget.Api("chat", open, {}, "10.0.0.1").status, 200);
}

} // namespace
