/*
 * Drives the operator's chat window against a test service and checks both sides: what the window
 * shows and what reached the service. Each test starts from one visitor whose chat request a tick
 * has turned into a selected panel. Actions run through the form's click handlers, key presses or
 * menu items, and tests that go to the service wait for the answer before reading the service's
 * records. Faults are set before the action they are meant to hit.
 */
#include "SignedInWindow.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "service/MessageBlocks.h"
#include "PageWaits.h"
#include "pages/VisitorsPage.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>
#include <QWebEnginePage>

using namespace Qt::StringLiterals;

namespace {

const char* SendPath = "/sitesusers/optousermsg.php";
const char* ClosePath = "/sitesusers/closedialog.php";
const char* BlockPath = "/sitesusers/blockuser.php";
const char* SavePath = "/sitesusers/saveusercomment.php";

// The operator with one chat request on the list, selected.
class ChatActions : public SignedInWindow {
protected:
    void SetUp() override {
        SignedInWindow::SetUp();
        ServiceMessageHook = [this](const QString& text) { messages.append(text); };
        visitor = AddVisitor("Ольга");
        State().RequestChat(visitor, "Где мой заказ?");
        // The request has to be in the service's state before the tick, because the panel asserted
        // below exists only after the tick has run.
        NextSecond();
        RunTick();
        // A fatal failure in SetUp makes GoogleTest skip the test body, and the return here keeps
        // a null panel from reaching the click.
        ASSERT_NE(PanelOf(visitor), nullptr);
        form->Panel14Click(PanelOf(visitor));
    }
    void TearDown() override {
        // The hook captures this fixture, so it is cleared before the base teardown and cannot
        // append to the list after that.
        ServiceMessageHook = nullptr;
        SignedInWindow::TearDown();
    }

    // Runs the action to its end: its control is busy until then.
    void Finish(QWidget* control) {
        ASSERT_TRUE(ProcessUntil([control] { return !IsBusy(control); }));
    }

    // Reads the service's own record of the chat, not the window, so a message counts only once it
    // has arrived. The newest one is at the back.
    std::vector<std::string> VisitorSees() {
        std::vector<std::string> seen;
        for (const devservice::MessageView& message : State().VisitorChat(visitor).messages)
            seen.push_back(message.msg);
        return seen;
    }

    // The fault is used up by one request: the next request to the same path succeeds without any
    // clearing, and a test that needs a second failure calls this again.
    void Fail(const char* path) {
        service->Faults().Set(path, {devservice::Fault::Kind::Status, 503, {}, 1});
    }

    int visitor = 0;
    QStringList messages;
};

TEST_F(ChatActions, SendingPostsTheShownLinesAndShowsTheBlock) {
    form->Chat->Memo1->setPlainText(u"Добрый день!\nЗаказ \"1532\" уже в пути"_s);
    form->Image2Click();
    // Checked before Finish on purpose: the input empties and the block appears at the click,
    // without waiting for the service's answer.
    EXPECT_TRUE(form->Chat->Memo1->toPlainText().isEmpty());
    const QString shown = form->Chat->WebBrowser1->ShownMarkup();
    EXPECT_TRUE(shown.contains(u"Заказ `1532` уже в пути"_s));
    EXPECT_TRUE(shown.contains(form->Label20->text().toHtmlEscaped()));
    Finish(form->Chat->Image2);

    // Every line gets its own break, the last one included, and double quotes become backquotes,
    // so two typed lines arrive with two <br>.
    EXPECT_EQ(VisitorSees().back(), "Добрый день!<br>Заказ `1532` уже в пути<br>");
    EXPECT_EQ(FieldOf(RequestsTo(SendPath).back(), "userid"), std::to_string(visitor));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ChatActions, CtrlEnterSendsAndEnterMakesANewLine) {
    form->Chat->Memo1->setPlainText(u"Секунду"_s);
    // setPlainText leaves the cursor at the start, where Return would put the new line in front of
    // the text.
    form->Chat->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClick(form->Chat->Memo1, Qt::Key_Return);
    EXPECT_EQ(form->Chat->Memo1->toPlainText(), u"Секунду\n"_s);
    QTest::keyClick(form->Chat->Memo1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(form->Chat->Memo1->toPlainText().isEmpty());
    Finish(form->Chat->Image2);
    // The text ends in a new line, so it counts as two lines, the second empty, and each adds a
    // <br>.
    EXPECT_EQ(VisitorSees().back(), "Секунду<br><br>");
}

TEST_F(ChatActions, AMessageThatFailsToSendIsNotLost) {
    Fail(SendPath);
    form->Chat->Memo1->setPlainText(u"Проверяю заказ"_s);
    form->Image2Click();
    Finish(form->Chat->Image2);
    EXPECT_EQ(messages, QStringList{NoConnectionMessage()});
    EXPECT_EQ(form->Chat->Memo1->toPlainText(), u"Проверяю заказ"_s) << "back in the input";
    EXPECT_TRUE(form->Chat->WebBrowser1->ShownMarkup().endsWith(chat::UndeliveredMark() +
                                                                chat::MarkupCloser));

    // A click on the mark sends it again, and the copy in the input goes with it.
    QWebEnginePage* page = form->Chat->WebBrowser1->page();
    // The page takes markup in asynchronously, so the mark can be in ShownMarkup before the
    // document has it. No result from the script counts as zero marks, and the wait goes on.
    ASSERT_TRUE(ProcessUntil([page] {
        return pagewaits::Eval(page, u"document.querySelectorAll('div.undelivered').length"_s)
                   .value_or(0)
                   .toInt() == 1;
    }));
    // click() returns undefined, so the trailing 1 gives the script a plain value to hand back.
    pagewaits::Eval(page, u"document.querySelector('div.undelivered').click(); 1"_s);
    // The failed send was the first request, so a count of two means the retry has gone out.
    // Waiting on the control alone could end before the page's click had reached the window.
    ASSERT_TRUE(ProcessUntil([this] { return RequestsTo(SendPath).size() == 2; }));
    Finish(form->Chat->Image2);
    EXPECT_EQ(VisitorSees().back(), "Проверяю заказ<br>");
    EXPECT_TRUE(form->Chat->Memo1->toPlainText().isEmpty());

    // Typed anew while the send was out: what is in the input now stays.
    Fail(SendPath);
    form->Chat->Memo1->setPlainText(u"Второй раз"_s);
    form->Image2Click();
    // Changed before events are processed, so the failure finds other text in the input and must
    // not overwrite it with the failed message.
    form->Chat->Memo1->setPlainText(u"Уже пишу другое"_s);
    Finish(form->Chat->Image2);
    EXPECT_EQ(form->Chat->Memo1->toPlainText(), u"Уже пишу другое"_s);
}

TEST_F(ChatActions, QuickPhrasesReplaceTheInput) {
    form->Chat->Memo1->setPlainText(u"черновик"_s);
    form->Chat->N2->trigger();
    EXPECT_EQ(form->Chat->Memo1->toPlainText(), u"До свидания!"_s);
    form->Chat->N1->trigger();
    EXPECT_EQ(form->Chat->Memo1->toPlainText(), u"Здравствуйте, чем я могу вам помочь?"_s);
    EXPECT_TRUE(RequestsTo(SendPath).empty()) << "a phrase is not sent by itself";
}

TEST_F(ChatActions, ClosingTheShownDialogTakesItOffTheList) {
    DialogPanel* panel = PanelOf(visitor);
    Fail(ClosePath);
    form->Label24Click(panel);
    Finish(panel->CloseMark);
    EXPECT_EQ(messages, QStringList{NoConnectionMessage()});
    EXPECT_EQ(PanelOf(visitor), panel) << "a failed close changes nothing";
    EXPECT_EQ(form->Dialogs->DialogsList.curuser, 1);

    form->Label24Click(panel);
    // Waits for the panel to leave the list and not on its CloseMark, since a successful close
    // takes the panel away. The pointer is not used after this.
    ASSERT_TRUE(ProcessUntil([this] { return PanelOf(visitor) == nullptr; }));
    EXPECT_EQ(form->GetDialogUserId(visitor), -1);
    EXPECT_EQ(form->Dialogs->DialogsList.curuser, 0);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet3);
    EXPECT_GT(noticeHides, 0);
    // The service has let go of the dialog too, not just the window.
    EXPECT_TRUE(State().VisitorChat(visitor).operatorName.empty());
}

TEST_F(ChatActions, BlockingRemovesTheVisitorEverywhere) {
    const int other = AddVisitor("Иван");
    State().RequestChat(other, "Вопрос");
    NextSecond();
    RunTick();
    ASSERT_EQ(form->Visitors->UsersList().size(), 2);

    // The handler takes no visitor: it acts on the dialog being shown, which is still the one
    // selected in SetUp.
    form->Label19Click();
    Finish(form->Card->Label19);
    EXPECT_EQ(FieldOf(RequestsTo(BlockPath).back(), "userid"), std::to_string(visitor));
    EXPECT_EQ(PanelOf(visitor), nullptr);
    EXPECT_EQ(form->GetDialogUserId(visitor), -1);
    EXPECT_NE(PanelOf(other), nullptr) << "the other dialog stays";
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet3);
    // The dialog goes with the block itself, while the visitor list is checked after another tick,
    // which must not bring the blocked visitor back.
    RunTick();
    ASSERT_EQ(form->Visitors->UsersList().size(), 1);
    EXPECT_EQ(form->Visitors->UsersList().front().id, other);
}

TEST_F(ChatActions, TheCardSavesNoPlaceholderAndItsCommentRoundTrips) {
    // Empty fields show placeholders and stay empty.
    EXPECT_TRUE(form->Card->Edit2->text().isEmpty());
    EXPECT_EQ(form->Card->Edit2->placeholderText(), u"Телефон"_s);
    EXPECT_EQ(form->Card->Memo2->placeholderText(), u"Добавить комментарий"_s);
    form->Card->Memo2->setPlainText(u"Звонить вечером\nПостоянный клиент"_s);
    form->Button2Click();
    Finish(form->Card->Button2);
    const auto first = RequestsTo(SavePath).back();
    EXPECT_EQ(FieldOf(first, "phone"), "");
    EXPECT_EQ(FieldOf(first, "email"), "");
    // Each line is posted with \r\n after it, the last one too. Refilling the card has to drop
    // that final break, or every save would add an empty line to the comment.
    EXPECT_EQ(FieldOf(first, "comment"), "Звонить вечером\r\nПостоянный клиент\r\n");

    // New messages refill the card from the service; saved again, the comment is the same.
    State().VisitorSays(visitor, "Спасибо");
    NextSecond();
    RunTick();
    EXPECT_EQ(form->Card->Memo2->toPlainText(), u"Звонить вечером\nПостоянный клиент"_s);
    form->Button2Click();
    Finish(form->Card->Button2);
    EXPECT_EQ(FieldOf(RequestsTo(SavePath).back(), "comment"), FieldOf(first, "comment"));
}

TEST_F(ChatActions, TheOperatorsOwnPhrasesJoinTheMenuAndAreKept) {
    ChatPanel& chat = *form->Chat;
    // Phrases are kept in the settings store, so earlier ones may be present; the exact list
    // comparisons below need an empty start.
    while (!chat.SavedPhrases().isEmpty())
        chat.RemovePhrase(0);
    const auto item = [&chat](QMenu* menu, const QString& caption) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (ItemCaption(action) == caption || action->text() == caption)
                return action;
        }
        return nullptr;
    };

    chat.Memo1->setPlainText(u"Ваш заказ передан в доставку"_s);
    // Emitting the signal stands in for opening the menu, which is when its items are brought in
    // line with the input and the saved phrases.
    Q_EMIT chat.PopupMenu2->aboutToShow();
    ASSERT_NE(item(chat.PopupMenu2, u"Сохранить текст как фразу"_s), nullptr);
    item(chat.PopupMenu2, u"Сохранить текст как фразу"_s)->trigger();
    EXPECT_EQ(platform::ReadSavedPhrases(), QStringList{u"Ваш заказ передан в доставку"_s});

    // With the input empty, the text found there after the trigger can only have come from the
    // menu item.
    chat.Memo1->clear();
    Q_EMIT chat.PopupMenu2->aboutToShow();
    EXPECT_EQ(chat.PopupMenu2->actions().at(0), chat.N1) << "the built-in phrases come first";
    QAction* saved = item(chat.PopupMenu2, u"Ваш заказ передан в доставку"_s);
    ASSERT_NE(saved, nullptr);
    saved->trigger();
    EXPECT_EQ(chat.Memo1->toPlainText(), u"Ваш заказ передан в доставку"_s);

    // Replaces the editing step with a fixed answer, so no one has to type. The old phrase passed
    // in is ignored.
    chat.EditPhrase = [](const QString&) { return std::optional<QString>(u"Заказ в пути"_s); };
    QAction* edit = item(chat.PopupMenu2, u"Изменить фразу"_s);
    ASSERT_NE(edit, nullptr);
    edit->menu()->actions().at(0)->trigger();
    EXPECT_EQ(chat.SavedPhrases(), QStringList{u"Заказ в пути"_s});

    // Filled again after the edit, so that the delete submenu is built from the changed phrase.
    // Its first action stands for the only phrase left.
    Q_EMIT chat.PopupMenu2->aboutToShow();
    item(chat.PopupMenu2, u"Удалить фразу"_s)->menu()->actions().at(0)->trigger();
    EXPECT_TRUE(chat.SavedPhrases().isEmpty());
    EXPECT_TRUE(platform::ReadSavedPhrases().isEmpty());
}

} // namespace
