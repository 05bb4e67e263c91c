#include "DesignControls.h"
#include "SignedInWindow.h"

#include "DialogRecords.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "pages/OperatorsPage.h"
#include "pages/VisitorsPage.h"
#include "service/RequestPool.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Each path serves both to pick out the recorded requests and to place faults on them.
const char* UpdatePath = "/sitesusers/updateop.php";
const char* StatusPath = "/sitesusers/statusoperator.php";
const char* TypingPath = "/sitesusers/setstatusoptying.php";

// Gives the tests their suite name and is the base of Dialogs; the setup comes from
// SignedInWindow.
class Tick : public SignedInWindow {};

// Counts the events of one type that reach a widget.
class EventCount : public QObject {
public:
    EventCount(QWidget* widget, QEvent::Type type)
        : type(type) {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type)
            ++count;
        return false;
    }

private:
    QEvent::Type type;
};

TEST_F(Tick, OperatorsVisitorsAndRequestsArriveAndVisitorsGo) {
    const int olga = AddVisitor("Ольга");
    const int ivan = AddVisitor("Иван");
    const int petr = AddVisitor("Пётр");
    // Added with Clinic, this visitor must not reach the list: four are added and three are
    // expected below.
    AddVisitor("Не наш", Clinic);
    ASSERT_TRUE(State().RequestChat(olga, "Где мой заказ?"));
    NextSecond();
    RunTick();

    EXPECT_EQ(form->findChild<OperatorsPage*>()->OpsList().size(), 7);
    EXPECT_EQ(form->findChild<OperatorsPage*>()->OpsUpdate().size(), 7);
    ASSERT_EQ(form->findChild<VisitorsPage*>()->UsersList().size(), 3);

    // One of the three listed visitors asked for a chat, so there is one dialog.
    ASSERT_EQ(form->findChild<DialogList*>()->Panels().size(), 1);
    const DialogPanel* panel = PanelOf(olga);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QLabel*>(u"name"_s)->text(), u"Ольга"_s);
    EXPECT_EQ(panel->findChild<QLabel*>(u"email"_s)->text(), u"Email"_s);
    const TUserDialogEntry& entry = EntryOf(olga);
    // A new dialog starts with the greeting as its unsent text, not with an empty one.
    EXPECT_EQ(entry.optypemsg, u"Здравствуйте, чем я могу вам помочь?"_s);
    // Empty fields stay empty; the card shows placeholders for them.
    EXPECT_TRUE(entry.phone.text().isEmpty());
    EXPECT_TRUE(entry.comment.isEmpty());
    // The markup is one closed block that ends in two closing div tags, 12 characters together.
    // The growth check in a later test relies on this ending.
    EXPECT_TRUE(entry.innerHTML.startsWith(u"<div class=\"style7\" id=\"chatform\">"_s));
    EXPECT_TRUE(entry.innerHTML.endsWith(u"</div></div>"_s));
    EXPECT_TRUE(entry.innerHTML.contains(u"Где мой заказ?"_s));
    EXPECT_TRUE(notices.contains(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s));

    // Two leave in the same tick.
    State().RemoveVisitor(ivan);
    // The two were added one after the other, so a removal loop that steps over the entry after an
    // erased one would leave this visitor behind.
    State().RemoveVisitor(petr);
    NextSecond();
    RunTick();
    ASSERT_EQ(form->findChild<VisitorsPage*>()->UsersList().size(), 1);
    EXPECT_EQ(form->findChild<VisitorsPage*>()->UsersList().front().id, olga);
}

TEST_F(Tick, TheUpdateNamesTheNewestMessageOfEachListedDialog) {
    RunTick();
    ASSERT_EQ(RequestsTo(UpdatePath).size(), 1u);
    EXPECT_EQ(FieldOf(RequestsTo(UpdatePath).at(0), "usersmsgtime"), "[]");

    const int olga = AddVisitor("Ольга");
    State().RequestChat(olga, "Здравствуйте!");
    NextSecond();
    RunTick();
    // A tick sends the message times it already holds and only then gets the reply. The dialog
    // that arrived with the tick above is therefore named for the first time in the request of
    // this one.
    NextSecond();
    RunTick();
    const QString msgtime = EntryOf(olga).msgtime;
    // With an empty time the comparison below could pass without any message being named.
    ASSERT_FALSE(msgtime.isEmpty());
    EXPECT_EQ(FieldOf(RequestsTo(UpdatePath).back(), "usersmsgtime"),
              "[{\"userid\":\"" + std::to_string(olga) + "\",\"lastmsgtime\":\"" +
                  msgtime.toStdString() + "\"}]");
}

TEST_F(Tick, NewMessagesGrowTheShownDialogAndKeepWhatTheOperatorTyped) {
    const int olga = AddVisitor("Ольга");
    const int ivan = AddVisitor("Иван");
    State().RequestChat(olga, "Первый вопрос");
    State().RequestChat(ivan, "Вопрос Ивана");
    NextSecond();
    RunTick();
    ASSERT_EQ(form->findChild<DialogList*>()->Panels().size(), 2);

    // Ivan's dialog first: the operator types a reply and turns to Olga's, which saves it.
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(ivan));
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->setPlainText(u"Иван, минуту"_s);
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(olga));
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet4"_s));
    EXPECT_EQ(EntryOf(ivan).optypemsg, u"Иван, минуту"_s);
    EXPECT_EQ(form->findChild<ChatTab*>()->CardId(), olga);
    const QString shownBefore =
        DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s)->ShownMarkup();

    // The operator is typing to Olga and has changed her phone without saving.
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->setPlainText(u"Сейчас посмотрю"_s);
    DesignControl<QLineEdit>(form.get(), u"Edit2"_s)->setText(u"+7 900 000-00-00"_s);
    State().VisitorSays(olga, "Алло?");
    State().VisitorSays(ivan, "Ещё вопрос");
    NextSecond();
    RunTick();

    const QString shown =
        DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s)->ShownMarkup();
    EXPECT_TRUE(shown.contains(u"Алло?"_s));
    // The 12 characters cut off are the two closing div tags, 6 each. New messages go in before
    // them, so the page must still begin with the old markup less that ending.
    EXPECT_TRUE(shown.startsWith(shownBefore.chopped(12)));
    EXPECT_EQ(DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->toPlainText(),
              u"Сейчас посмотрю"_s);
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit2"_s)->text(), u"+7 900 000-00-00"_s)
        << "the operator's edit stays";
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->text(), u"Ольга"_s);
    EXPECT_EQ(form->findChild<ChatTab*>()->CardId(), olga);

    // Ivan's dialog, not shown: its markup grows, its counter shows, what the operator typed
    // for him stays, and the notice is raised.
    EXPECT_TRUE(EntryOf(ivan).innerHTML.contains(u"Ещё вопрос"_s));
    EXPECT_EQ(EntryOf(ivan).optypemsg, u"Иван, минуту"_s);
    EXPECT_FALSE(EntryOf(ivan).visittime.text().isEmpty());
    // Panel and entry must agree on the counter; the check after the next one rules out that they
    // agree because both are empty.
    EXPECT_EQ(PanelOf(ivan)->findChild<QLabel*>(u"counter"_s)->text(),
              EntryOf(ivan).newmsgcnt.text());
    EXPECT_FALSE(PanelOf(ivan)->findChild<QLabel*>(u"counter"_s)->text().isEmpty());
    EXPECT_TRUE(notices.contains(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s));

    // Turning back to Ivan restores his dialog as it grew, and what was typed for him.
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(ivan));
    EXPECT_TRUE(DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s)
                    ->ShownMarkup()
                    .contains(u"Ещё вопрос"_s));
    EXPECT_EQ(DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->toPlainText(),
              u"Иван, минуту"_s);
    EXPECT_TRUE(PanelOf(ivan)->findChild<QLabel*>(u"counter"_s)->text().isEmpty());
    // Counted over the whole test, in which dialogs are opened several times, so it is only
    // required to be above zero.
    EXPECT_GT(noticeHides, 0);
}

TEST_F(Tick, AVisitorWithoutANameIsListedByAddressAlsoAfterNewMessages) {
    const int guest = AddVisitor("");
    State().RequestChat(guest, "Вопрос");
    NextSecond();
    RunTick();
    ASSERT_NE(PanelOf(guest), nullptr);
    EXPECT_EQ(PanelOf(guest)->findChild<QLabel*>(u"name"_s)->text(), u"10.0.0.7"_s);
    // The next report now comes while the dialog is shown with an empty name field in its card.
    // That emptiness must not pass to the panel, which goes on showing the address.
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(guest));
    State().VisitorSays(guest, "Ау");
    NextSecond();
    RunTick();
    EXPECT_EQ(PanelOf(guest)->findChild<QLabel*>(u"name"_s)->text(), u"10.0.0.7"_s);
    // The card's name field holds the visitor's name, and there is none: its placeholder shows.
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->text(), QString());
}

TEST_F(Tick, AFailedPresencePostIsMadeAgainWithoutHoldingUpTheUpdate) {
    RunTick();
    // Together with the ticks before and after it, these 178 s make 180 s, one second short of the
    // change to away in the next tick.
    steady += std::chrono::seconds(178);
    RunTick();
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label21"_s)->text(), u"В сети"_s)
        << "180 s without input";
    // The last number says how many requests fail: three posts get 503 and the fourth goes
    // through.
    service->Faults().Set(StatusPath, {devservice::Fault::Kind::Status, 503, 0ms, 3});
    const size_t updatesBefore = RequestsTo(UpdatePath).size();
    RunTick();
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label21"_s)->text(), u"Отошёл"_s);
    EXPECT_EQ(RequestsTo(UpdatePath).size(), updatesBefore)
        << "the tick in which the presence changed ends with its failed post";

    // The retries fail too, but the away operator still gets the update and its requests.
    const int olga = AddVisitor("Ольга");
    State().RequestChat(olga, "Есть кто?");
    NextSecond();
    RunTick();
    RunTick();
    // Both ticks posted the status again and failed, yet each went on to its update, hence two
    // more.
    EXPECT_EQ(RequestsTo(UpdatePath).size(), updatesBefore + 2);
    EXPECT_NE(PanelOf(olga), nullptr);
    EXPECT_TRUE(form->findChild<QLabel*>(u"ConnectionLine"_s)->isHidden())
        << "the update reached the service";

    RunTick();
    const auto posts = RequestsTo(StatusPath);
    // One post failed in the tick of the change and two in the retries; the fourth was taken.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(FieldOf(posts.back(), "status"), "Отошёл");
    EXPECT_EQ(posts.back().status, 200);

    // Once taken, it is not posted again.
    RunTick();
    EXPECT_EQ(RequestsTo(StatusPath).size(), 4u);

    // The first move: online again, one post.
    cursor = {101, 100};
    RunTick();
    ASSERT_EQ(RequestsTo(StatusPath).size(), 5u);
    EXPECT_EQ(FieldOf(RequestsTo(StatusPath).back(), "status"), "В сети");
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label21"_s)->text(), u"В сети"_s);
}

TEST_F(Tick, AnOperatorWhoOnlyTypesStaysOnline) {
    RunTick();
    // Four rounds of 59 s add up to more than the 181 s limit, but no single gap reaches it. The
    // keys alone must restart the idle time, since the cursor never moves.
    for (int minute = 1; minute <= 4; ++minute) {
        steady += std::chrono::seconds(59);
        QTest::keyClick(DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s), Qt::Key_A);
        RunTick();
    }
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label21"_s)->text(), u"В сети"_s)
        << "four minutes of keys, the cursor still";
    // No post at all also rules out a short switch to away and back between the ticks checked.
    EXPECT_TRUE(RequestsTo(StatusPath).empty());
}

TEST_F(Tick, ALockedScreenIsAwayAtOnceAndAKeyAfterTheUnlockBringsTheOperatorBack) {
    RunTick();
    // The lock alone has to bring the change here, as the idle time is nowhere near its limit.
    screenLocked = true;
    RunTick();
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label21"_s)->text(), u"Отошёл"_s);
    screenLocked = false;
    // Two ticks, because neither the first one after the unlock nor a later one may take the
    // unlock itself for input.
    RunTick();
    RunTick();
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label21"_s)->text(), u"Отошёл"_s)
        << "no input since the unlock";

    QTest::keyClick(DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s), Qt::Key_A);
    RunTick();
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label21"_s)->text(), u"В сети"_s);
    // Five ticks give two posts: the presence is sent when it changes, not with every tick.
    const auto posts = RequestsTo(StatusPath);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(FieldOf(posts.at(0), "status"), "Отошёл");
    EXPECT_EQ(FieldOf(posts.at(1), "status"), "В сети");
}

TEST_F(Tick, TypingGoesOutOnceWhenItStartsAndOnceWhenItStops) {
    // One change of the text gives a start in the first tick, a stop in the second, where the text
    // is the same as before, and nothing in the third.
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->setPlainText(u"Здравствуйте"_s);
    RunTick();
    RunTick();
    RunTick();
    auto posts = RequestsTo(TypingPath);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(FieldOf(posts.at(0), "optyping"), "1");
    // No dialog has been opened, and the signal then names user 0.
    EXPECT_EQ(FieldOf(posts.at(0), "userid"), "0");
    EXPECT_EQ(FieldOf(posts.at(1), "optyping"), "0");

    // A failed signal is sent again at the next tick.
    service->Faults().Set(TypingPath, {devservice::Fault::Kind::Status, 503, 0ms, 1});
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->setPlainText(u"Здравствуйте, Ольга"_s);
    // This tick gets the 503. The next one finds the text unchanged but must still send 1 and not
    // 0, so a failed signal may count neither as sent nor its text as already seen.
    RunTick();
    RunTick();
    posts = RequestsTo(TypingPath);
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts.at(2).status, 503);
    EXPECT_EQ(FieldOf(posts.at(3), "optyping"), "1");
    EXPECT_EQ(posts.at(3).status, 200);
}

TEST_F(Tick, TheVisitorsTypingShowsForTheShownDialog) {
    const int olga = AddVisitor("Ольга");
    State().RequestChat(olga, "Вопрос");
    NextSecond();
    RunTick();
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(olga));
    State().VisitorTyping(olga, true);
    RunTick();
    EXPECT_EQ(form->findChild<ChatPanel*>()->TypingLine(), u"Пользователь набирает сообщение..."_s);
    // A tick that finds the visitor still typing leaves the line as it is, its tooltip too.
    EventCount tooltipChanges(DesignControl<QLabel>(form.get(), u"Label33"_s),
                              QEvent::ToolTipChange);
    RunTick();
    EXPECT_EQ(tooltipChanges.count, 0);
    State().VisitorTyping(olga, false);
    RunTick();
    EXPECT_EQ(form->findChild<ChatPanel*>()->TypingLine(), QString());
}

TEST_F(Tick, AnUnreadableReplyShowsTheLineAsAFailedRequestDoes) {
    // The service answers with garbage instead of an error status, so the tick fails in reading
    // the reply and not in the request.
    service->Faults().Set(UpdatePath, {devservice::Fault::Kind::Garbage, 0, 0ms, 1});
    RunTick();
    EXPECT_FALSE(form->findChild<QLabel*>(u"ConnectionLine"_s)->isHidden())
        << "an unreadable reply is no connection";
    EXPECT_EQ(form->findChild<QLabel*>(u"ConnectionLine"_s)->text(),
              u"Отсутствует связь с сервером с 09:30:00"_s);
    RunTick();
    EXPECT_TRUE(form->findChild<QLabel*>(u"ConnectionLine"_s)->isHidden());
}

TEST_F(Tick, AnUnreachableServiceShowsALineUntilTheFirstGoodTick) {
    // Any message box during the failed ticks fails the test: the loss may show only in the line
    // and the tray, not interrupt the operator tick after tick.
    ServiceMessageHook = [](const QString& text) {
        FAIL() << "no message box: " << text.toStdString();
    };
    service->Faults().Set(UpdatePath, {devservice::Fault::Kind::Status, 503, 0ms, 2});
    RunTick();
    EXPECT_FALSE(form->findChild<QLabel*>(u"ConnectionLine"_s)->isHidden());
    EXPECT_EQ(form->findChild<QLabel*>(u"ConnectionLine"_s)->text(),
              u"Отсутствует связь с сервером с 09:30:00"_s);
    // The tray tip carries the same text as the line and has to drop it together with the line.
    EXPECT_TRUE(form->findChild<QSystemTrayIcon*>(u"TrayIconData"_s)
                    ->toolTip()
                    .contains(form->findChild<QLabel*>(u"ConnectionLine"_s)->text()));
    RunTick();
    // Two requests are set to fail, so the line outlasts the second tick and goes with the third.
    EXPECT_FALSE(form->findChild<QLabel*>(u"ConnectionLine"_s)->isHidden());
    RunTick();
    EXPECT_TRUE(form->findChild<QLabel*>(u"ConnectionLine"_s)->isHidden());
    EXPECT_FALSE(
        form->findChild<QSystemTrayIcon*>(u"TrayIconData"_s)->toolTip().contains(u"Отсутствует"_s));
    // The hook fails whichever test is running when it is called, so it must not stay set after
    // this one.
    ServiceMessageHook = nullptr;
}

TEST_F(Tick, TheLineSaysSinceTheLastGoodContactNotSinceTheTimeOut) {
    // Ten seconds pass with every reading of the clock, as they do while a request waits out
    // its time-out.
    const auto clockNow = std::make_shared<QDateTime>(QDate(2026, 12, 17), QTime(6, 36, 0));
    form->findChild<UpdateCycle*>()->Now = [clockNow] { return *clockNow = clockNow->addSecs(10); };
    service->Faults().Set(UpdatePath, {devservice::Fault::Kind::Status, 503, 0ms, 1});
    // The first reading in this tick gives 06:36:10 and any further one a later time, so the line
    // must use the first.
    RunTick();
    EXPECT_EQ(form->findChild<QLabel*>(u"ConnectionLine"_s)->text(),
              u"Отсутствует связь с сервером с 06:36:10"_s)
        << "no contact yet: since the first failed request";
    RunTick();
    ASSERT_TRUE(form->findChild<QLabel*>(u"ConnectionLine"_s)->isHidden());
    // The last reading of the good tick is the time of contact. It is taken from the clock
    // directly, since a call of Now would add ten seconds.
    const QString lastContact = clockNow->toString(u"HH:mm:ss"_s);

    service->Faults().Set(UpdatePath, {devservice::Fault::Kind::Status, 503, 0ms, 2});
    // However often the two failed ticks read the clock, the line must keep the time of the
    // contact before them and not start again with each failure.
    RunTick();
    RunTick();
    EXPECT_EQ(form->findChild<QLabel*>(u"ConnectionLine"_s)->text(),
              u"Отсутствует связь с сервером с "_s + lastContact);
}

TEST_F(Tick, ATickDueWhileTheLastOneWaitsIsNotStarted) {
    // The reply is held back for 500 ms, which keeps the first tick open while the timer procedure
    // is called twice more.
    service->Faults().Set(UpdatePath, {devservice::Fault::Kind::Stall, 0, 500ms, 1});
    form->UpdateTimerProc();
    ASSERT_TRUE(form->TickRunning());
    form->UpdateTimerProc();
    form->UpdateTimerProc();
    ASSERT_TRUE(ProcessUntil([this] { return !form->TickRunning(); }));
    // Three calls give one request: the two that came too early are dropped, not queued for later.
    EXPECT_EQ(RequestsTo(UpdatePath).size(), 1u);
}

TEST_F(Tick, ATickCutShortByASignOutDoesNotHoldUpTheNextOnes) {
    service->Faults().Set(UpdatePath, {devservice::Fault::Kind::Stall, 0, 300ms, 1});
    form->UpdateTimerProc();
    // Makes sure that the sign-out below meets a tick whose request is still waiting.
    ASSERT_TRUE(form->TickRunning());
    form->StopUpdateTimer(); // the sign-out
    ASSERT_TRUE(ProcessUntil([this] { return !form->TickRunning(); }));
    EXPECT_TRUE(form->findChild<OperatorsPage*>()->OpsList().isEmpty())
        << "the late reply is not applied";

    // If the tick that was cut short still counted as running, this one would be refused like
    // those in the test above. The second request shows that it starts.
    RunTick();
    EXPECT_EQ(RequestsTo(UpdatePath).size(), 2u);
    EXPECT_EQ(form->findChild<OperatorsPage*>()->OpsList().size(), 7);
}

// The reply of a tick whose window has gone is still read on its request thread, by the reader
// that the request keeps.
TEST_F(Tick, TheWindowMayGoWhileItsUpdateWaits) {
    service->Faults().Set(UpdatePath, {devservice::Fault::Kind::Stall, 0, 300ms, 1});
    form->UpdateTimerProc();
    ASSERT_TRUE(form->TickRunning());
    // Destroys the window while the reply is still held back by the stall.
    form.reset();
    // Waits up to 30 s for the request threads, so that the reply has been read, with the window
    // gone, before the checks.
    ASSERT_TRUE(RequestPool().waitForDone(30000));
    QCoreApplication::processEvents(); // the tick resumes with nothing left to touch
    const auto updates = RequestsTo(UpdatePath);
    ASSERT_EQ(updates.size(), 1u);
    // The stall only delays the answer, so the request is recorded as a normal 200.
    EXPECT_EQ(updates.front().status, 200);
}

TEST_F(Tick, UnreadDialogsAndWaitingRequestsShowInTheTitle) {
    const int olga = AddVisitor("Ольга");
    const int ivan = AddVisitor("Иван");
    State().RequestChat(olga, "Вопрос");
    State().RequestChat(ivan, "Вопрос");
    NextSecond();
    RunTick();
    EXPECT_EQ(form->windowTitle(), u"запросов: 2"_s);
    // Opening a dialog takes it out of the waiting requests. After both clicks the dialog of Иван
    // is the shown one, so the next message in the other dialog counts as unread and the title has
    // no part for requests left.
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(olga));
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(ivan));
    State().VisitorSays(olga, "Ау");
    NextSecond();
    RunTick();
    EXPECT_EQ(form->windowTitle(), u"непрочитанных: 1"_s);
    EXPECT_TRUE(form->findChild<QSystemTrayIcon*>(u"TrayIconData"_s)
                    ->toolTip()
                    .contains(u"непрочитанных: 1"_s));
}

// The dialog list on its own, fed as the update cycle and the dialog start feed it.
class Dialogs : public Tick {
protected:
    // Plays one report of a dialog; a second call with the same id is a repeated report. Name and
    // conversation are built from the id, so a check can tell whose data a control shows: id 6
    // gives Имя 6.
    void Insert(int id, const QString& counter, const QString& unsent = u"Здравствуйте"_s) {
        TUserDialogEntry dialog = DialogRecord(id, counter, u"Имя %1"_s.arg(id), unsent,
                                               u"<div><div>Разговор %1</div></div>"_s.arg(id));
        dialog.phone = u"Телефон"_s;
        dialog.email = u"Email"_s;
        dialog.comment = u"Комментарий"_s;
        form->findChild<ChatTab*>()->InsertUserToDialogs(dialog);
    }
};

TEST_F(Dialogs, NewestOnTopAndAReportAgainRefreshesInPlace) {
    Insert(5, {});
    EXPECT_TRUE(notices.isEmpty()) << "no counter, no notice";
    // Seven digits are more than the counter keeps: five are stored, and the panel shows the
    // stored value.
    Insert(6, u"1234567"_s);
    ASSERT_EQ(form->findChild<DialogList*>()->Panels().size(), 2);
    QLayout* list = form->findChild<DialogList*>()->List()->widget()->layout();
    // Panels stand newest first, while the entries keep the order of arrival: dialog 5 has place 1
    // in this layout, yet GetDialogUserId gives 0 for it below. One index cannot be used for the
    // other.
    EXPECT_EQ(list->indexOf(PanelOf(6)), 0) << "the newest dialog is shown at the top";
    EXPECT_EQ(list->indexOf(PanelOf(5)), 1);
    EXPECT_EQ(PanelColour(PanelOf(6)), QColor(0xEE, 0xEE, 0xEE));
    // The record travels whole: the list shows what it holds.
    EXPECT_EQ(EntryOf(6).newmsgcnt.text(), u"12345"_s) << "stored cut";
    EXPECT_EQ(PanelOf(6)->findChild<QLabel*>(u"counter"_s)->text(), u"12345"_s);
    EXPECT_EQ(notices, QStringList{u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s});
    EXPECT_EQ(form->findChild<ChatTab*>()->Model()->Entries().userscount, 2);

    // Reported again: no second panel; the notice even with an empty counter.
    notices.clear();
    Insert(5, {}, u"Здравствуйте"_s);
    EXPECT_EQ(form->findChild<DialogList*>()->Panels().size(), 2);
    EXPECT_EQ(notices, QStringList{u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s});
    EXPECT_EQ(form->findChild<ChatTab*>()->GetDialogUserId(5), 0);
    // An unknown id gives -1, because 0 is the index of the first entry.
    EXPECT_EQ(form->findChild<ChatTab*>()->GetDialogUserId(42), -1);
    // Neither call matches a dialog, so both entries must remain. The -1 is also what a search
    // without a result returns, so that result can be passed on without harm to the list.
    form->findChild<ChatTab*>()->DeleteDialogUser(7);
    form->findChild<ChatTab*>()->DeleteDialogUser(-1);
    EXPECT_EQ(form->findChild<ChatTab*>()->Model()->Entries().users.size(), 2);
}

TEST_F(Dialogs, AReportAgainKeepsWhatTheOperatorTypedForTheDialog) {
    Insert(5, u"1"_s);
    Insert(6, u"1"_s);
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(5));
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->setPlainText(u"Мой ответ"_s);
    // Leaving dialog 5 writes the typed reply into its entry. Before this step it stands only in
    // the text field.
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(6));
    // The repeated report brings the greeting as unsent text; if it were taken over, it would
    // replace the answer saved a step before.
    Insert(5, u"2"_s, u"Здравствуйте, чем я могу вам помочь?"_s);
    EXPECT_EQ(EntryOf(5).optypemsg, u"Мой ответ"_s);
    EXPECT_EQ(EntryOf(5).innerHTML, u"<div><div>Разговор 5</div></div>"_s);
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(5));
    EXPECT_EQ(DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->toPlainText(), u"Мой ответ"_s);
}

TEST_F(Dialogs, SelectingSavesTheShownDialogAndRestoresItExactly) {
    Insert(5, u"1"_s);
    Insert(6, u"1"_s);
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(5));
    // curuser counts from 1: dialog 5 was inserted first, is entry 0 and reads as 1 here.
    EXPECT_EQ(form->findChild<ChatTab*>()->Model()->Entries().curuser, 1);
    EXPECT_EQ(PanelColour(PanelOf(5)), QColor(0xFF, 0xFF, 0xFF));
    // The counter is cleared in the panel and in the entry, since a panel filled again from an
    // entry that kept it would show it once more.
    EXPECT_TRUE(PanelOf(5)->findChild<QLabel*>(u"counter"_s)->text().isEmpty());
    EXPECT_TRUE(EntryOf(5).newmsgcnt.text().isEmpty());
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->setPlainText(u"Черновик"_s);
    // The card is edited and not saved; choosing another dialog has to carry these edits into the
    // entry all the same.
    DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->setText(u"Ольга Н."_s);
    DesignControl<QPlainTextEdit>(form.get(), u"Memo2"_s)->setPlainText(u"Звонить вечером"_s);
    const QString page = DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s)->ShownMarkup();

    form->findChild<ChatTab*>()->Panel14Click(PanelOf(6));
    // White marks the selected panel, and light grey is the colour it goes back to when another is
    // chosen.
    EXPECT_EQ(PanelColour(PanelOf(5)), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->text(), u"Имя 6"_s);
    EXPECT_EQ(form->findChild<ChatTab*>()->CardId(), 6);

    form->findChild<ChatTab*>()->Panel14Click(PanelOf(5));
    EXPECT_EQ(DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->toPlainText(), u"Черновик"_s);
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->text(), u"Ольга Н."_s);
    EXPECT_EQ(DesignControl<QPlainTextEdit>(form.get(), u"Memo2"_s)->toPlainText(),
              u"Звонить вечером"_s);
    // Compared as a whole, so that restoring the page may neither add to the conversation nor lose
    // a part of it.
    EXPECT_EQ(DesignControl<chat::ChatPage>(form.get(), u"WebBrowser1"_s)->ShownMarkup(), page);
    EXPECT_EQ(form->findChild<DialogList*>()->SelectedPanel(), PanelOf(5));
}

} // namespace
