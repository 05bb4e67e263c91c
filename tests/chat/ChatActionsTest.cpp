/*
 * Drives the chat tab of a signed-in console window and checks the outcome in up to three places:
 * the window's controls, the requests the service received and the service's own state. A
 * visitor's act is set up through State(), and NextSecond() with RunTick() then brings it into the
 * window. The operator's act follows, as a direct slot call or as real clicks and keys, and the
 * test waits for the acting control to stop being busy or for the result to show. Faults armed on
 * a path make the next request there fail or stall, so tests can look at the window while a
 * request is still out.
 */
#include "DesignControls.h"
#include "SignedInWindow.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "chat/FindBar.h"
#include "service/MessageBlocks.h"
#include "PageWaits.h"
#include "pages/VisitorsPage.h"
#include "platform/SettingsStore.h"
#include "widgets/PhraseCompletion.h"
#include "widgets/SpellHighlighter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QWebEnginePage>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// These paths serve two purposes: as the key under which a fault is armed, and as the filter for
// the requests the service received. Each must therefore match the path the console posts to, or a
// fault would miss its request and a count would stay at zero.
const char* SendPath = "/sitesusers/optousermsg.php";
const char* ClosePath = "/sitesusers/closedialog.php";
const char* BlockPath = "/sitesusers/blockuser.php";
const char* SavePath = "/sitesusers/saveusercomment.php";

// The operator with one chat request on the list, selected.
class ChatActions : public SignedInWindow {
protected:
    // The base class comes first because it provides the form and the service state used below.
    // The visitor asks for a chat, a tick brings the panel, and the click makes that dialog the
    // shown one. If the panel is missing, the fatal assertion leaves tab null, and gtest then
    // skips the test body but still runs TearDown.
    void SetUp() override {
        SignedInWindow::SetUp();
        // The hook is a global that outlives the test and this lambda holds the fixture, so
        // TearDown has to clear it.
        ServiceMessageHook = [this](const QString& text) { messages.append(text); };
        visitor = AddVisitor("Ольга");
        State().RequestChat(visitor, "Где мой заказ?");
        NextSecond();
        RunTick();
        ASSERT_NE(PanelOf(visitor), nullptr);
        tab = form->findChild<ChatTab*>();
        tab->Panel14Click(PanelOf(visitor));
    }
    void TearDown() override {
        ServiceMessageHook = nullptr;
        // One test shortens the time-outs. Resetting them here restores them even when a failed
        // assertion leaves that test early.
        SetServiceTimeoutsForTests(std::nullopt);
        SignedInWindow::TearDown();
    }

    // Types the text and sends it, waiting for the send to end.
    void Send(const QString& text) {
        // Replaces whatever the input held, so a text put back by an earlier failed send is gone
        // before the next one goes out.
        Input()->setPlainText(text);
        tab->Image2Click();
        Finish(Control(u"Image2"_s));
    }

    // Clicks the mark under an undelivered message on the chat page.
    void ClickMark(int mark) {
        QWebEnginePage* page = Page()->page();
        // For mark 3 this gives document.querySelector('div.undelivered[data-mark="3"]'). The same
        // expression is used first to test that the mark exists and then to click it.
        const QString selector =
            u"document.querySelector('div.undelivered[data-mark=\"%1\"]')"_s.arg(mark);
        // The page takes new markup asynchronously, so the mark may not be in its document yet. An
        // evaluation that brings no value counts as "not there" and is tried again.
        ASSERT_TRUE(ProcessUntil([page, &selector] {
            return pagewaits::Eval(page, selector + u" !== null"_s).value_or(false).toBool();
        }));
        // The trailing 1 gives the script a value, as click() itself yields undefined. Nothing
        // here waits for the resend, so callers wait for its effect on the model.
        pagewaits::Eval(page, selector + u".click(); 1"_s);
    }

    // Runs the action to its end: its control is busy until then.
    void Finish(QWidget* control) {
        // A time-out here is a fatal failure, but it returns from this helper only: the calling
        // test goes on with its next line.
        ASSERT_TRUE(ProcessUntil([control] { return !IsBusy(control); }));
    }

    // Reads the chat from the service's side, oldest first, so back() is the newest message. It
    // follows the visitor member, and a test that replaces that member sees the new visitor's
    // chat.
    std::vector<std::string> VisitorSees() {
        std::vector<std::string> seen;
        for (const devservice::MessageView& message : State().VisitorChat(visitor).messages)
            seen.push_back(message.msg);
        return seen;
    }

    // The last number is how many requests the fault hits: the next request to the path gets a 503
    // and the one after it is served normally. A test that needs two failures either calls this
    // again or arms a fault with 2.
    void Fail(const char* path) {
        service->Faults().Set(path, {devservice::Fault::Kind::Status, 503, {}, 1});
    }

    // The chat tab's parts and controls, as the operator finds them on the window.
    QPlainTextEdit* Input() { return DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s); }
    chat::ChatPage* Page() { return DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s); }
    QLineEdit* Line(const QString& name) { return DesignControl<QLineEdit>(form.get(), name); }
    QPlainTextEdit* Comment() { return DesignControl<QPlainTextEdit>(form.get(), u"Memo2"_s); }
    QWidget* Control(const QString& name) { return DesignControl(form.get(), name); }
    // Found by type instead of by design name; findChild returns the first match below the form.
    VisitorCardPanel* Card() { return form->findChild<VisitorCardPanel*>(); }
    DialogList* List() { return form->findChild<DialogList*>(); }

    // The service's id of the visitor whose dialog SetUp selects. A test may replace it when that
    // dialog has been closed.
    int visitor = 0;
    // Texts of the service messages in the order they came. Tests compare the whole list, so an
    // extra message fails them as well as a missing one.
    QStringList messages;
    // Belongs to the form's widget tree, not to the fixture, so it is valid only while the form
    // exists.
    ChatTab* tab = nullptr;
};

// Two typed lines become one message in which each line ends in <br>, and the double quotes around
// 1532 turn into backquotes, both on the page and in what the visitor gets.
TEST_F(ChatActions, SendingPostsTheShownLinesAndShowsTheBlock) {
    Input()->setPlainText(u"Добрый день!\nЗаказ \"1532\" уже в пути"_s);
    tab->Image2Click();
    // These checks stand before Finish, with no wait for the reply: the input is emptied and the
    // block is shown as soon as the send starts.
    EXPECT_TRUE(Input()->toPlainText().isEmpty());
    const QString shown = Page()->ShownMarkup();
    EXPECT_TRUE(shown.contains(u"Заказ `1532` уже в пути"_s));
    EXPECT_TRUE(
        shown.contains(DesignControl<QLabel>(form.get(), u"Label20"_s)->text().toHtmlEscaped()));
    // From here on the service's side can be read, since the request has ended.
    Finish(Control(u"Image2"_s));

    EXPECT_EQ(VisitorSees().back(), "Добрый день!<br>Заказ `1532` уже в пути<br>");
    EXPECT_EQ(FieldOf(RequestsTo(SendPath).back(), "userid"), std::to_string(visitor));
    EXPECT_TRUE(messages.isEmpty());
}

// Return adds a break to the text and Ctrl+Return sends it. The text "Секунду" plus that break is
// still one line, so it goes out with a single <br>, not two.
TEST_F(ChatActions, CtrlEnterSendsAndEnterMakesANewLine) {
    Input()->setPlainText(u"Секунду"_s);
    // setPlainText leaves the cursor at the start, where Return would put the break in front of
    // the word.
    Input()->moveCursor(QTextCursor::End);
    QTest::keyClick(Input(), Qt::Key_Return);
    EXPECT_EQ(Input()->toPlainText(), u"Секунду\n"_s);
    QTest::keyClick(Input(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(Input()->toPlainText().isEmpty());
    Finish(Control(u"Image2"_s));
    // The final line break starts no line of its own.
    EXPECT_EQ(VisitorSees().back(), "Секунду<br>");
}

// Follows two failed messages from the send to the resend. Every failure gets its own entry in the
// model and its own mark on the page, and resending one must leave the other's entry, its mark and
// the operator's input alone.
TEST_F(ChatActions, EveryFailedMessageKeepsItsOwnMarkUntilItsResendIsTaken) {
    const int other = AddVisitor("Иван");
    State().RequestChat(other, "Вопрос");
    NextSecond();
    RunTick();
    // The count of 2 covers exactly the two sends below, so the first resend finds the service
    // working again.
    service->Faults().Set(SendPath, {devservice::Fault::Kind::Status, 503, {}, 2});
    Send(u"Первое"_s);
    EXPECT_EQ(Input()->toPlainText(), u"Первое"_s) << "back in the input";
    Send(u"Второе"_s);
    EXPECT_EQ(messages, (QStringList{NoConnectionMessage(), NoConnectionMessage()}));
    ASSERT_EQ(tab->Model()->Undelivered().size(), 2);
    // The entries are keyed by mark number and later failures get higher numbers, so the first key
    // belongs to the first text. The two text checks below confirm this.
    const int first = tab->Model()->Undelivered().firstKey();
    const int second = tab->Model()->Undelivered().lastKey();
    EXPECT_EQ(tab->Model()->Undelivered().value(first).text, u"Первое"_s);
    EXPECT_EQ(tab->Model()->Undelivered().value(second).text, u"Второе"_s);
    // The same function that writes the mark builds the expected markup. Its second argument tells
    // an unconfirmed delivery (true) from a refused one (false).
    const QString firstMark = chat::UndeliveredMark(first, false);
    const QString secondMark = chat::UndeliveredMark(second, false);
    EXPECT_TRUE(Page()->ShownMarkup().contains(firstMark));
    EXPECT_TRUE(Page()->ShownMarkup().contains(secondMark));

    // The first mark sends the first text, once, and goes; the second stays.
    ClickMark(first);
    // The click travels through the page and the resend through the service, so the test waits for
    // the entry to leave the model, which marks the end of both.
    ASSERT_TRUE(
        ProcessUntil([this, first] { return !tab->Model()->Undelivered().contains(first); }));
    EXPECT_EQ(VisitorSees().back(), "Первое<br>");
    EXPECT_FALSE(Page()->ShownMarkup().contains(firstMark));
    EXPECT_TRUE(Page()->ShownMarkup().contains(secondMark));
    EXPECT_EQ(Input()->toPlainText(), u"Второе"_s) << "another text waits in the input";
    // Calls the resend directly with a number the model no longer holds, as a late second click
    // would. The request count must not move.
    const auto sentBefore = RequestsTo(SendPath).size();
    tab->ResendUndelivered(first);
    QCoreApplication::processEvents();
    EXPECT_EQ(RequestsTo(SendPath).size(), sentBefore) << "a taken message is not sent again";

    // The second goes while the operator is with another visitor: its mark leaves the stored
    // markup of its dialog.
    service->Faults().Set(SendPath,
                          {devservice::Fault::Kind::Stall, 0, std::chrono::milliseconds(300), 1});
    ClickMark(second);
    // The switch to the other dialog has to happen while the resend is out. Waiting for the
    // resending flag makes sure the click has arrived before the 300 ms stall is put to use.
    ASSERT_TRUE(ProcessUntil(
        [this, second] { return tab->Model()->Undelivered().value(second).resending; }));
    tab->Panel14Click(PanelOf(other));
    ASSERT_TRUE(
        ProcessUntil([this, second] { return !tab->Model()->Undelivered().contains(second); }));
    EXPECT_EQ(VisitorSees().back(), "Второе<br>");
    // The dialog is not on the screen now, so its markup is checked in the stored entry instead of
    // on the page.
    EXPECT_FALSE(EntryOf(visitor).innerHTML.contains(u"undelivered"_s));
    const std::vector<std::string> seen = VisitorSees();
    // The first text failed once and was resent once; a count of one shows that the visitor did
    // not get it twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Первое<br>"), 1);
    EXPECT_EQ(EntryOf(visitor).optypemsg, u""_s) << "sent from the mark, the input's copy went";
}

// A time-out differs from a refusal: the message may have reached the visitor, so sending it again
// could double it. The model flags such an entry as unconfirmed, the mark says so, and a click on
// it asks the operator first.
TEST_F(ChatActions, AMessageWhoseDeliveryIsUnconfirmedIsSentAgainOnlyIfTheOperatorSaysSo) {
    // The service takes the message, but its answer comes after the read time-out.
    SetServiceTimeoutsForTests(
        ServiceTimeouts{std::chrono::milliseconds(10000), std::chrono::seconds(1)});
    // The stall of 2.5 seconds outlasts the one-second time-out but not the ten-second one, so the
    // console gives up on the answer while the service still goes on to take the message.
    service->Faults().Set(SendPath,
                          {devservice::Fault::Kind::Stall, 0, std::chrono::milliseconds(2500), 1});
    Send(u"Вы получили?"_s);
    ASSERT_EQ(tab->Model()->Undelivered().size(), 1);
    const int mark = tab->Model()->Undelivered().firstKey();
    EXPECT_TRUE(tab->Model()->Undelivered().value(mark).unconfirmed);
    EXPECT_TRUE(Page()->ShownMarkup().contains(chat::UndeliveredMark(mark, true)));
    EXPECT_TRUE(chat::UndeliveredMark(mark, true).contains(u"не подтверждена"_s));
    // The console has given up by now, but the service finishes later. Both waits let it catch up,
    // so that sentBefore below starts from one recorded request and a late one is not mistaken for
    // a resend.
    ASSERT_TRUE(ProcessUntil([this] { return VisitorSees().back() == "Вы получили?<br>"; }));
    ASSERT_TRUE(ProcessUntil([this] { return RequestsTo(SendPath).size() == 1; }));

    QStringList asked;
    bool resend = false;
    // Takes the place of the question to the operator. It refers to the local resend, so changing
    // that variable changes the next answer without setting the callback again.
    tab->ConfirmResend = [&](const QString& text) {
        asked << text;
        return resend;
    };
    const auto sentBefore = RequestsTo(SendPath).size();
    ClickMark(mark);
    // The question shows that the click has arrived. Without this wait the unchanged request count
    // could simply mean that nothing had happened yet.
    ASSERT_TRUE(ProcessUntil([&asked] { return asked.size() == 1; }));
    EXPECT_EQ(asked.front(), u"Вы получили?"_s);
    EXPECT_EQ(RequestsTo(SendPath).size(), sentBefore) << "the operator said no";
    EXPECT_TRUE(tab->Model()->Undelivered().contains(mark));

    resend = true;
    ClickMark(mark);
    ASSERT_TRUE(ProcessUntil([this, mark] { return !tab->Model()->Undelivered().contains(mark); }));
    EXPECT_EQ(RequestsTo(SendPath).size(), sentBefore + 1);
}

// A 503 is a definite answer, so the entry is not flagged as unconfirmed. The second half covers
// when a failed text returns to the input: it does so only if the operator has not typed something
// else meanwhile.
TEST_F(ChatActions, ARefusedSendIsNotDelivered) {
    Fail(SendPath);
    Send(u"Проверяю заказ"_s);
    ASSERT_EQ(tab->Model()->Undelivered().size(), 1);
    EXPECT_FALSE(tab->Model()->Undelivered().first().unconfirmed);
    // Typed anew while the send was out: what is in the input now stays.
    Fail(SendPath);
    Input()->setPlainText(u"Второй раз"_s);
    tab->Image2Click();
    // Set between the click, which empties the input, and the end of the request, so the failure
    // finds the input in use.
    Input()->setPlainText(u"Уже пишу другое"_s);
    Finish(Control(u"Image2"_s));
    EXPECT_EQ(Input()->toPlainText(), u"Уже пишу другое"_s);
}

// A phrase takes the place of the draft, and a second phrase takes the place of the first; nothing
// is appended.
TEST_F(ChatActions, QuickPhrasesReplaceTheInput) {
    Input()->setPlainText(u"черновик"_s);
    form->findChild<QAction*>(u"N2"_s)->trigger();
    EXPECT_EQ(Input()->toPlainText(), u"До свидания!"_s);
    form->findChild<QAction*>(u"N1"_s)->trigger();
    EXPECT_EQ(Input()->toPlainText(), u"Здравствуйте, чем я могу вам помочь?"_s);
    EXPECT_TRUE(RequestsTo(SendPath).empty()) << "a phrase is not sent by itself";
}

// Checks that the cursor stands behind a text the program puts into the input. If it stood at the
// start, " RB-15" would land in front of the text.
TEST_F(ChatActions, TypingGoesOnAfterTheTextTheInputIsGiven) {
    const int other = AddVisitor("Иван");
    State().RequestChat(other, "Вопрос");
    NextSecond();
    RunTick();
    Input()->setPlainText(u"Ваш заказ"_s);
    // The order of the entries matters. The first leaves the starting dialog and so stores its
    // draft "Ваш заказ"; the third comes back to it and expects that draft, untouched by what was
    // typed in the other dialog.
    const struct {
        const char* way;
        std::function<void()> give;
        QString given;
    } ways[] = {
        {"another dialog's greeting", [&] { tab->Panel14Click(PanelOf(other)); }, chat::Greeting},
        {"a phrase", [&] { form->findChild<QAction*>(u"N2"_s)->trigger(); }, u"До свидания!"_s},
        {"the draft kept for a dialog", [&] { tab->Panel14Click(PanelOf(visitor)); },
         u"Ваш заказ"_s},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.give();
        QTest::keyClicks(Input(), u" RB-15"_s);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(Input()->toPlainText().toStdString(), (way.given + u" RB-15"_s).toStdString());
    }
}

// The same close is tried twice: the first fails and must leave the panel and the entry count of 1
// as they were, the second succeeds and clears both.
TEST_F(ChatActions, ClosingTheShownDialogTakesItOffTheList) {
    DialogPanel* panel = PanelOf(visitor);
    Fail(ClosePath);
    tab->Label24Click(panel);
    Finish(panel->CloseMark());
    EXPECT_EQ(messages, QStringList{NoConnectionMessage()});
    EXPECT_EQ(PanelOf(visitor), panel) << "a failed close changes nothing";
    EXPECT_EQ(tab->Model()->Entries().curuser, 1);

    tab->Label24Click(panel);
    // Waits for the panel to go instead of using Finish on its close mark, because the mark leaves
    // the list together with the panel.
    ASSERT_TRUE(ProcessUntil([this] { return PanelOf(visitor) == nullptr; }));
    // GetDialogUserId returns -1 for a visitor without an entry. With the shown dialog closed, the
    // tab control moves on to TabSheet3.
    EXPECT_EQ(tab->GetDialogUserId(visitor), -1);
    EXPECT_EQ(tab->Model()->Entries().curuser, 0);
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet3"_s));
    EXPECT_GT(noticeHides, 0);
    EXPECT_TRUE(State().VisitorChat(visitor).operatorName.empty());
}

// Blocking acts on the shown dialog's visitor. The panel, the entry and the visitor list must lose
// that visitor and keep the other one.
TEST_F(ChatActions, BlockingRemovesTheVisitorEverywhere) {
    const int other = AddVisitor("Иван");
    State().RequestChat(other, "Вопрос");
    NextSecond();
    RunTick();
    ASSERT_EQ(form->findChild<VisitorsPage*>()->UsersList().size(), 2);

    tab->Label19Click();
    Finish(Control(u"Label19"_s));
    EXPECT_EQ(FieldOf(RequestsTo(BlockPath).back(), "userid"), std::to_string(visitor));
    EXPECT_EQ(PanelOf(visitor), nullptr);
    EXPECT_EQ(tab->GetDialogUserId(visitor), -1);
    EXPECT_NE(PanelOf(other), nullptr) << "the other dialog stays";
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet3"_s));
    // The visitors page is filled from the service, so it is checked after one more tick.
    RunTick();
    ASSERT_EQ(form->findChild<VisitorsPage*>()->UsersList().size(), 1);
    EXPECT_EQ(form->findChild<VisitorsPage*>()->UsersList().front().id, other);
}

// The comment's two lines are sent with CR LF after each. On loading, the last break must not
// become a third, empty line; otherwise every save and reload would lengthen the comment.
TEST_F(ChatActions, TheCardSavesNoPlaceholderAndItsCommentRoundTrips) {
    // Empty fields show placeholders and stay empty.
    EXPECT_TRUE(Line(u"Edit2"_s)->text().isEmpty());
    EXPECT_EQ(Line(u"Edit2"_s)->placeholderText(), u"Телефон"_s);
    EXPECT_EQ(Comment()->placeholderText(), u"Добавить комментарий"_s);
    Comment()->setPlainText(u"Звонить вечером\nПостоянный клиент"_s);
    tab->Button2Click();
    Finish(Control(u"Button2"_s));
    // A copy of the first save, kept because the request list grows with the second one, which is
    // compared with it at the end.
    const auto first = RequestsTo(SavePath).back();
    EXPECT_EQ(FieldOf(first, "phone"), "");
    EXPECT_EQ(FieldOf(first, "email"), "");
    EXPECT_EQ(FieldOf(first, "comment"), "Звонить вечером\r\nПостоянный клиент\r\n");

    // New messages refill the card from the service; saved again, the comment is the same.
    State().VisitorSays(visitor, "Спасибо");
    NextSecond();
    RunTick();
    EXPECT_EQ(Comment()->toPlainText(), u"Звонить вечером\nПостоянный клиент"_s);
    tab->Button2Click();
    Finish(Control(u"Button2"_s));
    EXPECT_EQ(FieldOf(RequestsTo(SavePath).back(), "comment"), FieldOf(first, "comment"));
}

TEST_F(ChatActions, TheOperatorsOwnPhrasesJoinTheMenuAndAreKept) {
    ChatPanel& chat = *form->findChild<ChatPanel*>();
    QMenu* const phrases = form->findChild<QMenu*>(u"PopupMenu2"_s);
    // Saved phrases are kept in the settings store and can outlast a window. The list is emptied
    // first because the test relies on its own phrase being at index 0.
    while (!chat.SavedPhrases().isEmpty())
        chat.RemovePhrase(0);
    // Looks an item up by its caption without escapes or by its raw text. It returns null when
    // there is none, so callers assert before they use the result.
    const auto item = [&chat](QMenu* menu, const QString& caption) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (ItemCaption(action) == caption || action->text() == caption)
                return action;
        }
        return nullptr;
    };

    Input()->setPlainText(u"Ваш заказ передан в доставку"_s);
    // The menu is not opened here; the signal is emitted by hand so that the menu brings its items
    // up to date. Items are looked up again after each emission.
    Q_EMIT phrases->aboutToShow();
    ASSERT_NE(item(phrases, u"Сохранить текст как фразу"_s), nullptr);
    item(phrases, u"Сохранить текст как фразу"_s)->trigger();
    EXPECT_EQ(platform::ReadSavedPhrases(), QStringList{u"Ваш заказ передан в доставку"_s});

    Input()->clear();
    Q_EMIT phrases->aboutToShow();
    EXPECT_EQ(phrases->actions().at(0), form->findChild<QAction*>(u"N1"_s))
        << "the built-in phrases come first";
    QAction* saved = item(phrases, u"Ваш заказ передан в доставку"_s);
    ASSERT_NE(saved, nullptr);
    saved->trigger();
    EXPECT_EQ(Input()->toPlainText(), u"Ваш заказ передан в доставку"_s);

    // Takes the place of the box that asks for the new wording and answers at once with the
    // changed phrase.
    chat.EditPhrase = [](const QString&) { return std::optional<QString>(u"Заказ в пути"_s); };
    QAction* edit = item(phrases, u"Изменить фразу"_s);
    ASSERT_NE(edit, nullptr);
    // The submenu lists the saved phrases, so its first entry is the one phrase saved above.
    edit->menu()->actions().at(0)->trigger();
    EXPECT_EQ(chat.SavedPhrases(), QStringList{u"Заказ в пути"_s});

    Q_EMIT phrases->aboutToShow();
    item(phrases, u"Удалить фразу"_s)->menu()->actions().at(0)->trigger();
    EXPECT_TRUE(chat.SavedPhrases().isEmpty());
    EXPECT_TRUE(platform::ReadSavedPhrases().isEmpty());
}

// Types the text into the control key by key, as a keyboard with any layout would.
void TypeKeys(QWidget* control, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0 and the letter travels only in the event's text, so Cyrillic letters
        // need no Qt::Key value. sendEvent delivers at once and to this control, whether or not it
        // has the focus.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &release);
    }
}

// A slash alone offers every phrase, and the letters after it narrow the list regardless of case:
// "до" keeps "До свидания" and the phrase with "доставку". Tab or Return puts in the first phrase
// offered and replaces the typed slash and letters.
TEST_F(ChatActions, ASlashInTheInputOffersThePhrasesOfTheMenu) {
    ChatPanel& chat = *form->findChild<ChatPanel*>();
    while (!chat.SavedPhrases().isEmpty())
        chat.RemovePhrase(0);
    Input()->setPlainText(u"Ваш заказ передан в доставку"_s);
    ASSERT_TRUE(chat.SaveInputAsPhrase());
    auto* completer = Input()->findChild<PhraseCompleter*>();
    ASSERT_NE(completer, nullptr);

    Input()->clear();
    TypeKeys(Input(), u"/"_s);
    EXPECT_EQ(completer->Shown(), (QStringList{u"Здравствуйте"_s, u"До свидания"_s,
                                               u"Ваш заказ передан в доставку"_s}));
    TypeKeys(Input(), u"до"_s);
    EXPECT_EQ(completer->Shown(),
              (QStringList{u"До свидания"_s, u"Ваш заказ передан в доставку"_s}));
    QTest::keyClick(Input(), Qt::Key_Tab);
    // The list shows the short caption, while the input receives the full text with its
    // exclamation mark.
    EXPECT_EQ(Input()->toPlainText(), u"До свидания!"_s) << "as the menu item puts it";

    Input()->clear();
    TypeKeys(Input(), u"/зак"_s);
    // With the list open, Return picks the phrase instead of adding a line break.
    QTest::keyClick(Input(), Qt::Key_Return);
    EXPECT_EQ(Input()->toPlainText(), u"Ваш заказ передан в доставку"_s);
    EXPECT_TRUE(RequestsTo(SendPath).empty()) << "a phrase is not sent by itself";
    // Takes the phrase out of the settings store again, so that it is not left for a later test.
    chat.RemovePhrase(0);

    // The reply box is spell-checked, with the spelling items in its context menu, once the
    // dictionaries have loaded off the window's thread.
    EXPECT_TRUE(
        ProcessUntil([this] { return Input()->document()->findChild<SpellHighlighter*>(); }));
    EXPECT_EQ(Input()->contextMenuPolicy(), Qt::CustomContextMenu);
}

// A click as the operator makes it: pressed and released through the window, on the middle of
// the control.
void RealClick(QWidget* target) {
    // The click goes to the window at the control's position, and Qt finds the widget under that
    // point itself, as with a real mouse. The window must have been shown before, since
    // windowHandle() is null until the native window exists.
    QWidget* window = target->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      target->mapTo(window, target->rect().center()));
}

// The labels and the close mark lie on the panel, so one click could be handled by both the part
// and the panel. The test counts selections and close requests to make sure that one click has one
// effect.
TEST_F(ChatActions, APanelClickSelectsOnceAndItsCloseMarkOnlyCloses) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct Case {
        const char* part;
        bool onShown;
    };
    // Each round adds a fresh second dialog, so there is a panel besides the shown one to click
    // on.
    const Case cases[] = {{"name", false}, {"email", false}, {"counter", false},
                          {"x", false},    {"name", true},   {"x", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + (c.onShown ? " of the shown dialog" : " of another"));
        const int other = AddVisitor("Иван");
        State().RequestChat(other, "Вопрос");
        NextSecond();
        RunTick();
        DialogPanel* shown = PanelOf(visitor);
        if (!shown) {
            // The shown dialog was closed by the case before: a new one.
            visitor = AddVisitor("Ольга");
            State().RequestChat(visitor, "Где мой заказ?");
            NextSecond();
            RunTick();
            shown = PanelOf(visitor);
        }
        tab->Panel14Click(shown);
        Input()->setPlainText(u"черновик"_s);
        DialogPanel* target = c.onShown ? shown : PanelOf(other);
        // Read before the click, because after a close the panel may no longer be there to ask.
        const int targetId = Tag(target);
        QWidget* part = std::string(c.part) == "name"    ? target->findChild<QLabel*>(u"name"_s)
                        : std::string(c.part) == "email" ? target->findChild<QLabel*>(u"email"_s)
                        : std::string(c.part) == "x" ? static_cast<QWidget*>(target->CloseMark())
                                                     : target->findChild<QLabel*>(u"counter"_s);
        // Set up after Panel14Click, so that the selection made by the preparation is not counted.
        QSignalSpy selections(tab, &ChatTab::dialogShown);
        const auto closesBefore = RequestsTo(ClosePath).size();
        RealClick(part);

        if (std::string(c.part) == "x") {
            ASSERT_TRUE(ProcessUntil([&] { return PanelOf(targetId) == nullptr; }));
            EXPECT_EQ(selections.count(), 0) << "closing selects nothing";
            EXPECT_EQ(RequestsTo(ClosePath).size(), closesBefore + 1);
            if (c.onShown) {
                EXPECT_EQ(
                    DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
                    DesignControl(form.get(), u"TabSheet3"_s));
            } else {
                // Closing another dialog must not disturb the shown one: it stays selected, its
                // draft stays and the chat page stays in front.
                EXPECT_EQ(List()->SelectedPanel(), shown);
                EXPECT_EQ(Input()->toPlainText(), u"черновик"_s);
                EXPECT_EQ(
                    DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
                    DesignControl(form.get(), u"TabSheet4"_s));
            }
        } else {
            // This holds for the dialog already shown too: a click on it reports one selection,
            // not none and not two.
            EXPECT_EQ(selections.count(), 1);
            EXPECT_EQ(List()->SelectedPanel(), target);
            EXPECT_EQ(RequestsTo(ClosePath).size(), closesBefore);
        }
    }
}

// Qt hands a mouse click on a disabled widget on to its parent, here the panel, which would select
// the dialog. The test clicks the mark a second time while it is disabled and expects the
// selection to stay.
TEST_F(ChatActions, ASecondClickOnAGreyedCloseMarkSelectsNothing) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const int other = AddVisitor("Иван");
    State().RequestChat(other, "Вопрос");
    NextSecond();
    RunTick();
    DialogPanel* shown = PanelOf(visitor);
    ASSERT_EQ(List()->SelectedPanel(), shown);
    // The stall keeps the close request out for 300 ms, which leaves time for the second click.
    service->Faults().Set(ClosePath,
                          {devservice::Fault::Kind::Stall, 0, std::chrono::milliseconds(300), 1});

    QWidget* mark = PanelOf(other)->CloseMark();
    RealClick(mark);
    ASSERT_TRUE(IsBusy(mark));
    ASSERT_FALSE(mark->isEnabled()) << "greyed while the close is out";
    RealClick(mark);
    EXPECT_EQ(List()->SelectedPanel(), shown) << "the greyed mark's click is not the panel's";
    ASSERT_TRUE(ProcessUntil([&] { return PanelOf(other) == nullptr; }));
    EXPECT_EQ(List()->SelectedPanel(), shown);
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet4"_s));
    // One request in all: the second click did not send another close.
    EXPECT_EQ(RequestsTo(ClosePath).size(), 1u);
}

// The block ends after another dialog has been selected, so its result must be applied to the
// visitor it was sent for, not to whichever dialog is shown at that moment.
TEST_F(ChatActions, ABlockThatEndsAfterTheOperatorMovedOnLeavesTheNewDialogShown) {
    const int other = AddVisitor("Иван");
    State().RequestChat(other, "Вопрос");
    NextSecond();
    RunTick();
    service->Faults().Set(BlockPath,
                          {devservice::Fault::Kind::Stall, 0, std::chrono::milliseconds(300), 1});
    tab->Label19Click();
    ASSERT_TRUE(IsBusy(Control(u"Label19"_s)));
    tab->Panel14Click(PanelOf(other));
    // Typed while the block is out. If its end cleared the input or the card, or left no dialog
    // selected, the checks below would find these values lost.
    Input()->setPlainText(u"Иван, добрый день"_s);
    Line(u"Edit2"_s)->setText(u"+7 900 000-00-00"_s);
    Finish(Control(u"Label19"_s));

    EXPECT_EQ(PanelOf(visitor), nullptr) << "the blocked visitor's dialog goes";
    EXPECT_EQ(List()->SelectedPanel(), PanelOf(other));
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet4"_s));
    EXPECT_EQ(Input()->toPlainText(), u"Иван, добрый день"_s);

    // The next selection keeps what was on the screen.
    const int third = AddVisitor("Пётр");
    State().RequestChat(third, "Алло");
    NextSecond();
    RunTick();
    // Leaving a dialog stores its draft and card fields in its entry, which works only if the tab
    // still knew which dialog was shown.
    tab->Panel14Click(PanelOf(third));
    EXPECT_EQ(EntryOf(other).optypemsg, u"Иван, добрый день"_s);
    EXPECT_EQ(EntryOf(other).phone.text(), u"+7 900 000-00-00"_s);
}

// Unsaved card edits must outlive two kinds of refresh, one while another dialog is shown and one
// while their own is, until a save sends them and clears the edited state.
TEST_F(ChatActions, CardEditsOfADialogNotShownOutliveItsNewMessages) {
    const int other = AddVisitor("Иван");
    State().RequestChat(other, "Вопрос");
    NextSecond();
    RunTick();
    Line(u"Edit1"_s)->setText(u"Ольга Петровна"_s);
    Comment()->setPlainText(u"Перезвонить"_s);
    // Switching away moves the edits from the card into the visitor's entry, where the next checks
    // read them.
    tab->Panel14Click(PanelOf(other));

    // New messages of Olga, and her request reported again, while Ivan is shown.
    State().VisitorSays(visitor, "Вы здесь?");
    NextSecond();
    RunTick();
    EXPECT_EQ(EntryOf(visitor).name.text(), u"Ольга Петровна"_s);
    EXPECT_EQ(EntryOf(visitor).comment, u"Перезвонить"_s);

    tab->Panel14Click(PanelOf(visitor));
    EXPECT_EQ(Line(u"Edit1"_s)->text(), u"Ольга Петровна"_s);
    EXPECT_TRUE(Card()->Edited(Line(u"Edit1"_s))) << "still not saved";
    // And they outlive the next message on the screen too, until saved.
    State().VisitorSays(visitor, "Ау");
    NextSecond();
    RunTick();
    EXPECT_EQ(Comment()->toPlainText(), u"Перезвонить"_s);
    tab->Button2Click();
    Finish(Control(u"Button2"_s));
    EXPECT_EQ(FieldOf(RequestsTo(SavePath).back(), "name"), "Ольга Петровна");
    EXPECT_FALSE(Card()->Edited(Line(u"Edit1"_s)));
}

// The address stands in for a missing name on the panel and as the placeholder. As real text in
// the name field it would be sent with the next save and become the visitor's name.
TEST_F(ChatActions, AVisitorWithoutANameKeepsNoAddressAsTheName) {
    const int nameless = AddVisitor("");
    State().RequestChat(nameless, "Есть кто?");
    NextSecond();
    RunTick();
    ASSERT_NE(PanelOf(nameless), nullptr);
    EXPECT_EQ(PanelOf(nameless)->findChild<QLabel*>(u"name"_s)->text(), u"10.0.0.7"_s)
        << "listed by the address";
    tab->Panel14Click(PanelOf(nameless));
    EXPECT_TRUE(Line(u"Edit1"_s)->text().isEmpty());
    EXPECT_EQ(Line(u"Edit1"_s)->placeholderText(), u"10.0.0.7"_s);

    // Saved untouched, and again after the next message: the service keeps no name.
    Line(u"Edit2"_s)->setText(u"+7 900 111-22-33"_s);
    // The first save has a changed phone and an untouched name; the second follows a refill of the
    // card by a new message. Both must send an empty name.
    tab->Button2Click();
    Finish(Control(u"Button2"_s));
    State().VisitorSays(nameless, "Спасибо");
    NextSecond();
    RunTick();
    EXPECT_TRUE(Line(u"Edit1"_s)->text().isEmpty());
    tab->Button2Click();
    Finish(Control(u"Button2"_s));
    const auto saves = RequestsTo(SavePath);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(FieldOf(saves.at(0), "name"), "");
    EXPECT_EQ(FieldOf(saves.at(1), "name"), "");
    for (const devservice::VisitorView& seen : State().Update(OperatorId(), {}).users) {
        if (seen.id == std::to_string(nameless)) {
            EXPECT_EQ(seen.name, "");
            // The stored phone shows that the save did reach the service, so the empty name is not
            // just the result of a lost request.
            EXPECT_EQ(seen.phone, "+7 900 111-22-33");
        }
    }
}

// A message counts as read when its dialog is shown on the chat page of the active window, hence
// the wait for activation. No message arrives between the two title checks; leaving the page alone
// turns the same one into "непрочитанных: 1".
TEST_F(ChatActions, TheDialogBeingReadIsNotCountedUnread) {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    State().VisitorSays(visitor, "Ещё вопрос");
    NextSecond();
    RunTick();
    EXPECT_EQ(tab->UnreadDialogs(true), 0);
    EXPECT_EQ(form->windowTitle(), ApplicationTitle);
    // Away from the chat page it counts.
    form->Label4Click();
    EXPECT_EQ(form->windowTitle(), u"непрочитанных: 1"_s);
}

} // namespace

TEST_F(ChatActions, CtrlFFindsInTheConversationAndEscGoesBackToTheReply) {
    const QString time = u"2020-03-02 05:30:00"_s;
    // Three blocks with one match each, in upper and lower case, so a count of 3 also shows that
    // the search ignores case.
    Page()->AddBlocksToShownPage(
        chat::MessageBlock(chat::BlockKind::Visitor, time, u"Трек пришёл в письме"_s) +
        chat::MessageBlock(chat::BlockKind::Operator, time, u"Назовите трек, пожалуйста"_s) +
        chat::MessageBlock(chat::BlockKind::Visitor, time, u"трек RB123"_s));
    ASSERT_TRUE(pagewaits::WaitIdle(*Page()));
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Input()->setFocus();
    Input()->setPlainText(u"Черновик"_s);

    // The focus widget is looked up at each press, because Ctrl+F moves the focus into the bar and
    // Esc moves it back.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    press(Qt::Key_F, Qt::ControlModifier);
    auto* bar = form->findChild<chat::FindBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(bar->isAncestorOf(QApplication::focusWidget()));
    // Letter by letter, as typed: the bar searches after each.
    const auto type = [](const QString& text) {
        for (const QChar letter : text)
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                                QString(letter), Qt::NoModifier);
    };
    // The count follows the search with a delay, so it is awaited instead of being read once.
    const auto reads = [bar](const QString& count) {
        return ProcessUntil([&] { return bar->CountText() == count; });
    };

    type(u"трек"_s);
    EXPECT_TRUE(reads(u"1 из 3"_s)) << bar->CountText().toStdString();
    // Return steps forward from 1 to 2, and Shift+Return steps back from 2 to 1 and then round to
    // 3.
    press(Qt::Key_Return);
    EXPECT_TRUE(reads(u"2 из 3"_s)) << bar->CountText().toStdString();
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(reads(u"1 из 3"_s)) << bar->CountText().toStdString();
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(reads(u"3 из 3"_s)) << "going back from the first goes round to the last";

    // New messages that come while the bar is open are counted; the current match stays.
    auto* panel = form->findChild<ChatPanel*>();
    // This block holds two more matches, which makes 3 + 2 = 5. The position stays at 3, so the
    // next Return leads to 4.
    panel->AddBlocks(chat::MessageBlock(chat::BlockKind::Visitor, time, u"Трек RB124 и трек"_s));
    EXPECT_TRUE(reads(u"3 из 5"_s)) << bar->CountText().toStdString();
    press(Qt::Key_Return);
    EXPECT_TRUE(reads(u"4 из 5"_s)) << bar->CountText().toStdString();

    // Another conversation shown while the bar is open is searched from its top.
    panel->ShowMarkup(
        chat::MarkupOpener +
        chat::MessageBlock(chat::BlockKind::Visitor, time, u"Где трек? Трек не пришёл"_s) +
        chat::MarkupCloser);
    EXPECT_TRUE(reads(u"1 из 2"_s)) << bar->CountText().toStdString();

    // Selects the old search text so that the new word replaces it instead of being added to it.
    press(Qt::Key_A, Qt::ControlModifier);
    type(u"самолёт"_s);
    EXPECT_TRUE(reads(u"0 из 0"_s)) << bar->CountText().toStdString();
    // There was no current match before, so the first one to arrive becomes current and the count
    // goes from "0 из 0" to "1 из 1".
    panel->AddBlocks(chat::MessageBlock(chat::BlockKind::Visitor, time, u"Был самолёт"_s));
    EXPECT_TRUE(reads(u"1 из 1"_s)) << bar->CountText().toStdString();

    press(Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Input());
    EXPECT_EQ(Input()->toPlainText(), u"Черновик"_s);

    // Opened again from the reply box, the bar starts from the last search, selected.
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), Input());
}

TEST_F(ChatActions, CtrlCCopiesTheSelectionOfTheChatPage) {
    Page()->AddBlocksToShownPage(
        chat::MessageBlock(chat::BlockKind::Visitor, u"2020-03-02 05:30:00"_s, u"RB123456"_s));
    ASSERT_TRUE(pagewaits::WaitIdle(*Page()));
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(pagewaits::KeepPainting(Page()->page()));
    // Walks the text nodes below mainform until one contains the number, then selects exactly its
    // eight characters. The returned true tells the test that the script ran to its end.
    ASSERT_EQ(pagewaits::Eval(Page()->page(), uR"js(
        (function () {
            const walker = document.createTreeWalker(document.getElementById('mainform'),
                                                     NodeFilter.SHOW_TEXT);
            let text = null;
            while (!text && walker.nextNode()) {
                if (walker.currentNode.nodeValue.includes('RB123456'))
                    text = walker.currentNode;
            }
            const range = document.createRange();
            range.setStart(text, text.nodeValue.indexOf('RB123456'));
            range.setEnd(text, text.nodeValue.indexOf('RB123456') + 8);
            getSelection().removeAllRanges();
            getSelection().addRange(range);
            return true;
        })())js"_s),
              QVariant(true));
    // Emptied first, so that text left from before cannot satisfy the check.
    QApplication::clipboard()->clear();
    Page()->setFocus();
    ASSERT_TRUE(ProcessUntil([this] { return Page()->hasFocus(); }));
    // The key goes to the widget that really holds the focus, which for a web view is a child of
    // it and not the view itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    // The page copies in its own time, so the clipboard is polled until the text appears.
    EXPECT_TRUE(ProcessUntil([] {
        return QApplication::clipboard()->text().contains(u"RB123456"_s);
    })) << QApplication::clipboard()->text().toStdString();
}
