// The visitor page in a real browser engine: its script runs under its own
// Content-Security-Policy, talks to the service and shows what the operator writes as text.
#include "Demo.h"

#include "DevService.h"
#include "ServiceState.h"

#include "PageWaits.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

using namespace devservice;
using namespace pagewaits;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

// Keeps what the page's console says: a blocked script or style would show up here.
class RecordingPage : public QWebEnginePage {
public:
    explicit RecordingPage(QWebEngineProfile* profile)
        : QWebEnginePage(profile) {}
    QStringList messages;

protected:
    // Collects the messages instead of passing them on, so the test can require at its end that
    // there were none.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        messages.append(message);
    }
};

class VisitorPageBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<DevService>(
            Demo(), DevServiceOptions{"127.0.0.1", 0, dataDir.path().toStdString()},
            clock.AsClock());
        service->Start();
        // The browser trusts exactly the certificate this service presents, as a person does
        // who accepts the warning for it.
        const QList<QSslCertificate> served =
            QSslCertificate::fromPath(dataDir.filePath(u"server.pem"_s));
        // A fatal failure here skips the test body, while TearDown still runs. The file is there
        // to read only once the service has started.
        ASSERT_EQ(served.size(), 1);
        // The list is captured by value because the handler outlives SetUp. With the page as
        // context, the connection ends when the page does.
        QObject::connect(&page, &QWebEnginePage::certificateError, &page,
                         [served](QWebEngineCertificateError error) {
                             // The first certificate in the chain is the server's own; any other
                             // one is rejected, and the page would then not load.
                             const QList<QSslCertificate> chain = error.certificateChain();
                             if (!chain.isEmpty() && chain.first() == served.first())
                                 error.acceptCertificate();
                             else
                                 error.rejectCertificate();
                         });
    }

    void TearDown() override { service->Stop(); }

    // Gives the result as text; a script that yields no value reads as empty.
    QString Js(const QString& script) {
        return Eval(&page, script).value_or(QVariant()).toString();
    }

    QTemporaryDir dataDir;
    ManualClock clock{TestStart()};
    std::unique_ptr<DevService> service;
    QWebEngineProfile profile; // off the record: nothing of the run is kept
    // Declared after its profile so that it is destroyed first: a web engine profile must outlive
    // its pages.
    RecordingPage page{&profile};
};

TEST_F(VisitorPageBrowserTest, APersonChatsThroughThePage) {
    // The operator's side is played directly on the state, while the visitor's side goes through
    // the page and the network. Each effect on the other side therefore needs WaitUntil.
    ServiceState& state = service->State();
    ASSERT_NE(state.SignIn("anna@ulmora.example", DemoPassword).cookie, "0");

    // Set up before the load begins, so the signal cannot be missed.
    Waiter loaded = ExpectSignal(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(QString::fromStdString(service->BaseUrl() + "/widget?site=101#/delivery/")));
    ASSERT_TRUE(loaded.Wait());
    ASSERT_TRUE(WaitUntil([&] { return state.VisitorIds().size() == 1; }))
        << "the page's script registers its visitor";
    const int id = state.VisitorIds().front();
    // The route after the # is reported as an address on the site: "#/delivery/" becomes the
    // shop's /delivery/ page.
    EXPECT_EQ(state.VisitorTypingFor(Anna, id).watch, "https://shop.example.com/delivery/");
    EXPECT_EQ(Js(u"document.querySelector('.page:not([hidden]) h1').textContent"_s), u"Доставка"_s);

    Js(u"location.hash = '#/cart/'"_s);
    ASSERT_TRUE(WaitUntil([&] {
        return state.VisitorTypingFor(Anna, id).watch == "https://shop.example.com/cart/";
    }));

    // Setting a value from a script fires no input event, so the event that reports typing has to
    // be sent by hand.
    Js(uR"js(document.getElementById('chat-open').click();
             const input = document.getElementById('chat-input');
             input.value = 'Здравствуйте! <b>Где заказ?</b>';
             input.dispatchEvent(new Event('input'));)js"_s);
    ASSERT_TRUE(WaitUntil([&] { return state.VisitorTypingFor(Anna, id).usrtyping == "1"; }));
    // Unlike submit(), requestSubmit() fires the submit event, which the page's script needs in
    // order to send the message.
    Js(u"document.getElementById('chat-form').requestSubmit()"_s);
    ASSERT_TRUE(WaitUntil([&] { return state.VisitorChat(id).messages.size() == 1; }));
    EXPECT_EQ(state.VisitorChat(id).messages[0].msg, "Здравствуйте! <b>Где заказ?</b>");
    EXPECT_EQ(state.VisitorTypingFor(Anna, id).usrtyping, "0");
    // The clock moves only by hand, and a request is delivered only once its second has passed.
    clock.Advance(seconds(1));
    ASSERT_EQ(state.Update(Anna, {}).requestdialogs.size(), 1u) << "a chat request";

    ASSERT_TRUE(state.SetOperatorTyping(Anna, id, true));
    ASSERT_TRUE(WaitUntil([&] {
        return Js(u"document.getElementById('op-typing').textContent"_s) ==
               u"Оператор печатает..."_s;
    }));
    // If the page took this as markup, there would be an image element and its error handler would
    // run. Shown as text, the whole string comes back from textContent and no img exists.
    const QString answer = u"<img src=x onerror=\"document.title='x'\"> Добрый день!"_s;
    ASSERT_TRUE(state.OperatorSays(Anna, id, answer.toStdString()));
    ASSERT_TRUE(WaitUntil(
        [&] { return Js(u"String(document.querySelectorAll('.message').length)"_s) == u"2"_s; }));
    EXPECT_EQ(Js(u"document.querySelector('.message.theirs .text').textContent"_s), answer);
    EXPECT_EQ(Js(u"String(document.querySelectorAll('#messages img').length)"_s), u"0"_s);
    EXPECT_EQ(Js(u"document.getElementById('op-typing').textContent"_s), u""_s);
    EXPECT_EQ(Js(u"document.getElementById('chat-status').textContent"_s),
              u"Вас консультирует Анна Петрова"_s);

    Js(uR"js(document.getElementById('chat-input').value = 'Спасибо!';
             document.getElementById('chat-form').requestSubmit();)js"_s);
    // The third message, after the visitor's first and the operator's answer.
    ASSERT_TRUE(WaitUntil([&] { return state.VisitorChat(id).messages.size() == 3; }));
    EXPECT_EQ(state.VisitorChat(id).messages[2].msg, "Спасибо!");
    EXPECT_TRUE(state.VisitorChat(id).messages[2].toop) << "a message within the dialog";

    // Checked last, so it covers everything the page did in the test, including whatever its
    // Content-Security-Policy would have blocked.
    EXPECT_TRUE(page.messages.isEmpty())
        << "the page's console: " << page.messages.join(u"\n"_s).toStdString();
}

} // namespace
