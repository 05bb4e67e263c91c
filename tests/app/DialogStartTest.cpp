/*
 * Drives the start of a dialog from the click on the visitor card to the chat tab of the main
 * window. A click on Image1 posts to StartPath; once the answer is in, or has failed, the card's
 * dialogStarted signal hands over to ChatTab::TakeStartedDialog, and the visitor's panel ends up
 * listed and selected. The fixture makes that connection itself, collects service messages through
 * the global hook and reads the outcome from the widgets and the stored entry. The cases cover a
 * full history, a nameless visitor, a typed comment, a dropped connection, a second click and
 * malformed replies.
 */
#include "DesignControls.h"
#include "RecordingServer.h"
#include "SignedInWindow.h"

#include "../service/ScopedTimeZone.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "chat/Unit7.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "mainwindow/Unit4.h"
#include "service/MessageBlocks.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const char* StartPath = "/sitesusers/startoptouserdialog.php";
const QString Greeting = u"Здравствуйте, чем я могу вам помочь?"_s;

// One message block of a markup as the chat page shows it.
struct Block {
    QString style; // "style9" grey visitor bubble, "style8" green operator bubble
    QString time;
    QString text;
    bool operator==(const Block&) const = default;
};

void PrintTo(const Block& block, std::ostream* out) {
    *out << block.style.toStdString() << " [" << block.time.toStdString() << "] "
         << block.text.toStdString();
}

// The blocks between the opener and the closer, in order; the markup must be whole.
std::vector<Block> BlocksOf(const QString& markup) {
    EXPECT_TRUE(markup.startsWith(chat::MarkupOpener)) << markup.toStdString();
    EXPECT_TRUE(markup.endsWith(chat::MarkupCloser)) << markup.toStdString();
    // Captures are 1 the style, 2 the time in the title, 3 the time shown, 4 the text up to the
    // first closing div. Either time may be empty, which is how an unreadable one comes out. A div
    // of another style is skipped, not reported.
    static const QRegularExpression block(
        uR"re(<div class="(style[89])" title="([^"]*)"><font [^>]*>([^<]*)</font><br>(.*?)</div>)re"_s);
    std::vector<Block> blocks;
    for (const QRegularExpressionMatch& m : block.globalMatch(markup)) {
        EXPECT_EQ(m.captured(2), m.captured(3)) << "the title and the shown time differ";
        blocks.push_back({m.captured(1), m.captured(2), m.captured(4)});
    }
    return blocks;
}

// The main window and the visitor card, tied as the program ties them, the operator signed in
// against the stand-in service whose clock moves only when told.
class DialogStart : public SignedInWindow {
protected:
    void SetUp() override {
        // The base signs in first, since session and form are used from here on. The cookie of
        // that sign-in leads to the operator's id, which the tests use to speak as the operator
        // and to check the posted request.
        SignedInWindow::SetUp();
        operatorId = State().OperatorOfCookie(session.CookieValue.toStdString());
        card = std::make_unique<TForm7>(session);
        QObject::connect(card.get(), &TForm7::dialogStarted, form->findChild<ChatTab*>(),
                         &ChatTab::TakeStartedDialog);
        ServiceMessageHook = [this](const QString& text) { messages << text; };
    }

    void TearDown() override {
        // The hook is a global that captures this fixture; left set, a later message would write
        // to a destroyed object.
        ServiceMessageHook = nullptr;
        SignedInWindow::TearDown();
    }

    // The visitor as the visitors page hands it to the card.
    static TUserSB1 Visitor(int id, const QString& name) {
        // Phone, email and comment stay unset, so a value found there after a start came from
        // somewhere else.
        TUserSB1 visitor;
        visitor.id = id;
        visitor.name = name;
        visitor.ip = u"10.0.0.7"_s;
        visitor.urlfrom = u"https://search.example/"_s;
        visitor.urlto = u"shop.example.com"_s;
        visitor.view = u"https://shop.example.com/"_s;
        visitor.onsitetime = u"00:05:00"_s;
        visitor.pageviews = u"2"_s;
        visitor.visits = u"1"_s;
        visitor.msgtime = u"2026-12-17 09:00:02"_s;
        visitor.visittime = u"2026-12-17 08:55:00"_s;
        return visitor;
    }

    // Opens the card for the visitor, clicks НАЧАТЬ ДИАЛОГ and waits until the start is over.
    void Start(const TUserSB1& visitor) {
        card->ShowAt(QPoint(100, 100));
        card->SetUserInfo(visitor);
        QTest::mouseClick(DesignControl(card.get(), u"Image1"_s), Qt::LeftButton);
        // The click only sends the request, so the event loop must run until the answer is
        // handled. A timeout ends this helper alone; the calling test goes on to its own checks.
        ASSERT_TRUE(ProcessUntil([this] {
            return !IsBusy(DesignControl(card.get(), u"Image1"_s)) && card->isHidden();
        }));
    }

    // The dialog of the visitor is the one shown on the chat tab, with the greeting to send.
    void ExpectShown(int visitor) {
        EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
                  DesignControl(form.get(), u"TabSheet4"_s));
        // Checked first because with no panel at all, two null pointers could compare equal in the
        // next line and pass for a selected dialog.
        ASSERT_NE(PanelOf(visitor), nullptr);
        EXPECT_EQ(form->findChild<DialogList*>()->SelectedPanel(), PanelOf(visitor));
        EXPECT_EQ(form->findChild<ChatTab*>()->CardId(), visitor);
        EXPECT_EQ(DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->toPlainText(), Greeting);
        EXPECT_EQ(DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s)->ShownMarkup(),
                  EntryOf(visitor).innerHTML);
    }

    int operatorId = 0;
    std::unique_ptr<TForm7> card;
    QStringList messages;
    // Times are shown three hours ahead of the service's.
    ScopedTimeZone zone{"MSK-3"};
};

TEST_F(DialogStart, EarlierMessagesOpenInOrderAndColourAndTheDialogIsListedOnce) {
    const int olga = AddVisitor("Ольга");
    // The clock steps one second after each message, so the three carry 09:00:00, 09:00:01 and
    // 09:00:02 on the service and appear as 12:00:00 to 12:00:02 in the fixture's zone.
    ASSERT_TRUE(State().RequestChat(olga, "Добрый день"));
    NextSecond();
    ASSERT_TRUE(State().OperatorSays(operatorId, olga, "Здравствуйте, Ольга"));
    NextSecond();
    ASSERT_TRUE(State().VisitorSays(olga, "<b>Где</b> мой заказ?"));
    NextSecond();

    const TUserSB1 visitor = Visitor(olga, u"Ольга"_s);
    Start(visitor);

    const auto posts = RequestsTo(StartPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts.front().operatorId, operatorId);
    // The form carries the cookies and the visitor's number and nothing else; the name and comment
    // of the card are not among its fields.
    ASSERT_EQ(posts.front().fields.size(), 2u);
    EXPECT_EQ(posts.front().fields.at(0).name, "cookies");
    EXPECT_EQ(posts.front().fields.at(1).name, "userid");
    EXPECT_EQ(posts.front().fields.at(1).value, std::to_string(olga));

    ASSERT_EQ(card->History().size(), 3);
    // Visitor messages are style9 and the operator's is style8. The markup the visitor typed
    // arrives escaped, so the page shows the tag as characters instead of bold text.
    EXPECT_EQ(BlocksOf(DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s)->ShownMarkup()),
              (std::vector<Block>{
                  {u"style9"_s, u"2026-12-17 12:00:00"_s, u"Добрый день"_s},
                  {u"style8"_s, u"2026-12-17 12:00:01"_s, u"Здравствуйте, Ольга"_s},
                  {u"style9"_s, u"2026-12-17 12:00:02"_s, u"&lt;b&gt;Где&lt;/b&gt; мой заказ?"_s},
              }));
    ASSERT_EQ(form->findChild<DialogList*>()->Panels().size(), 1);
    ExpectShown(olga);
    const TUserDialogEntry& entry = EntryOf(olga);
    EXPECT_EQ(PanelOf(olga)->findChild<QLabel*>(u"name"_s)->text(), u"Ольга"_s);
    EXPECT_EQ(entry.newmsgcnt.text(), QString());
    EXPECT_EQ(entry.comment, QString()) << "a placeholder is no comment";
    // Unlike the block times, these are carried over as text: 09:00:02 stays 09:00:02 and is not
    // moved by three hours.
    EXPECT_EQ(entry.msgtime.text(), visitor.msgtime);
    EXPECT_EQ(entry.visittime.text(), visitor.visittime);
    EXPECT_EQ(entry.view.text(), visitor.view);
    EXPECT_TRUE(messages.isEmpty());

    // Starting again for the listed visitor: still one panel, selected.
    Start(visitor);
    // The count includes the first start: the service is asked again for a listed visitor, but no
    // second panel comes of it.
    EXPECT_EQ(RequestsTo(StartPath).size(), 2u);
    EXPECT_EQ(form->findChild<DialogList*>()->Panels().size(), 1);
    ExpectShown(olga);
}

TEST_F(DialogStart, AVisitorWithoutNameIsListedByAddressAndNeitherBecomesData) {
    const int guest = AddVisitor("");
    TUserSB1 visitor = Visitor(guest, QString());
    visitor.ip = u"10.9.8.7"_s;
    Start(visitor);

    ASSERT_NE(PanelOf(guest), nullptr);
    ExpectShown(guest);
    EXPECT_EQ(PanelOf(guest)->findChild<QLabel*>(u"name"_s)->text(), u"10.9.8.7"_s);
    const TUserDialogEntry& entry = EntryOf(guest);
    // The address names the visitor only where it is shown, never as the name.
    EXPECT_EQ(entry.name.text(), QString());
    EXPECT_EQ(entry.phone.text(), QString());
    EXPECT_EQ(entry.email.text(), QString());
    EXPECT_EQ(entry.comment, QString());
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->text(), QString());
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->placeholderText(), u"10.9.8.7"_s);
    // A new visitor has nothing earlier.
    EXPECT_EQ(entry.innerHTML, chat::EmptyMarkup());
}

TEST_F(DialogStart, TheCommentTypedIntoTheCardGoesWithTheDialogLineByLine) {
    const int olga = AddVisitor("Ольга");
    TUserSB1 visitor = Visitor(olga, u"Ольга"_s);
    visitor.comment = u"Постоянный клиент"_s;
    // Start() is not used here because it fills the card and clicks in one go, leaving no moment
    // to type.
    card->SetUserInfo(visitor);
    card->ShowAt(QPoint(100, 100));
    DesignControl<QPlainTextEdit>(card.get(), u"Memo2"_s)
        ->setPlainText(u"Постоянный клиент\nЗвонить после 18:00"_s);
    QTest::mouseClick(DesignControl(card.get(), u"Image1"_s), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil(
        [this] { return !IsBusy(DesignControl(card.get(), u"Image1"_s)) && card->isHidden(); }));
    // Each line gets CR LF after it, the last one too, so the single line feed typed above becomes
    // two breaks.
    EXPECT_EQ(EntryOf(olga).comment, u"Постоянный клиент\r\nЗвонить после 18:00\r\n"_s);
}

TEST_F(DialogStart, AnUnreachableServiceStillOpensAnEmptyDialogWithTheGreeting) {
    const int olga = AddVisitor("Ольга");
    // The service does hold a message, so the empty markup below comes from the lost answer and
    // not from an empty history.
    ASSERT_TRUE(State().RequestChat(olga, "Добрый день"));
    NextSecond();
    service->Faults().Set(StartPath, {devservice::Fault::Kind::Drop, 0, 0ms, 1});
    Start(Visitor(olga, u"Ольга"_s));

    ASSERT_EQ(RequestsTo(StartPath).size(), 1u);
    EXPECT_TRUE(card->History().isEmpty());
    ExpectShown(olga);
    EXPECT_EQ(EntryOf(olga).innerHTML, chat::EmptyMarkup());
    EXPECT_TRUE(messages.isEmpty()) << "the start fails silently";
}

TEST_F(DialogStart, ImageOneIsBusyWhileTheServiceIsAskedAndTakesNoSecondClick) {
    const int olga = AddVisitor("Ольга");
    card->SetUserInfo(Visitor(olga, u"Ольга"_s));
    card->ShowAt(QPoint(100, 100));
    QTest::mouseClick(DesignControl(card.get(), u"Image1"_s), Qt::LeftButton);
    // Checked with no wait after the click, so the click itself must set the mark before it
    // returns.
    ASSERT_TRUE(IsBusy(DesignControl(card.get(), u"Image1"_s)));
    // A second click while the first is out, by mouse and straight at the handler.
    QTest::mouseClick(DesignControl(card.get(), u"Image1"_s), Qt::LeftButton);
    // A direct call gets past the widget's refusal of clicks, so the handler needs a guard of its
    // own.
    card->Image1Click();
    EXPECT_TRUE(form->findChild<DialogList*>()->Panels().isEmpty())
        << "nothing is added before the answer";

    ASSERT_TRUE(ProcessUntil(
        [this] { return !IsBusy(DesignControl(card.get(), u"Image1"_s)) && card->isHidden(); }));
    EXPECT_EQ(RequestsTo(StartPath).size(), 1u);
    EXPECT_EQ(form->findChild<DialogList*>()->Panels().size(), 1);
    ExpectShown(olga);
}

// Replies of a service that answers but not as it should: the dialog opens with what could be
// read.
TEST_F(DialogStart, AnUnreadableHistoryOpensTheDialogWithWhatWasRead) {
    struct Case {
        const char* label;
        std::string reply;
        std::vector<Block> blocks;
    };
    // In these replies toop 1 gives a visitor block and 0 an operator block; when the field is
    // missing, the message is shown as the operator's. A page that is not JSON gives no blocks at
    // all.
    const std::vector<Case> cases = {
        {"times that cannot be read are shown empty",
         R"({"dialogs":[{"msg":"Первое","dtime":"вчера","toop":"1"},)"
         R"({"msg":"Второе","dtime":"2026-12-17 09:00:00","toop":"0"},)"
         R"({"msg":"Третье","dtime":"","toop":"1"}]})",
         {{u"style9"_s, QString(), u"Первое"_s},
          {u"style8"_s, u"2026-12-17 12:00:00"_s, u"Второе"_s},
          {u"style9"_s, QString(), u"Третье"_s}}},
        {"an element cut short is kept as far as it was read",
         R"({"dialogs":[{"msg":"Первое","dtime":"2026-12-17 09:00:00","toop":"1"},)"
         R"({"msg":"Второе","dtime":"2026-12-17 09:00:01"}]})",
         {{u"style9"_s, u"2026-12-17 12:00:00"_s, u"Первое"_s},
          {u"style8"_s, u"2026-12-17 12:00:01"_s, u"Второе"_s}}},
        {"not a history at all", "<html>Service Unavailable</html>", {}},
    };
    RecordingServer server;
    // Each case gets a fresh id, 501 to 503, so its panel cannot hold blocks left by the case
    // before.
    int visitor = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.SetReplyFor(StartPath, {200, "application/json; charset=utf-8", c.reply, {}});
        ++visitor;
        Start(Visitor(visitor, u"Гость"_s));
        ASSERT_NE(PanelOf(visitor), nullptr);
        ExpectShown(visitor);
        EXPECT_EQ(BlocksOf(EntryOf(visitor).innerHTML), c.blocks);
    }
    // One request per case shows that an unreadable reply is not asked for again, and that the
    // starts reached this server.
    EXPECT_EQ(server.Requests().size(), cases.size());
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
