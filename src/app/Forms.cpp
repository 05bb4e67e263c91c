/*
 * Builds the five windows around one session, joins them through callbacks and signals, and takes
 * them down again. The main window and the visitor card are handed function objects here, so a
 * request from one lands in another through this wiring. CreateForms has to run before
 * BringConsoleToFront, which uses Form4 and Form8 without testing them for null.
 */
#include "app/Forms.h"

#include "app/SignIn.h"
#include "app/Unit8.h"
#include "chat/Unit5.h"
#include "chat/Unit7.h"
#include "mainwindow/DialogList.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/Unit6.h"
#include "pages/VisitorsPage.h"
#include "widgets/UiHelpers.h"

#include <QCursor>

#include <QAction>
#include <QPointer>
#include <QStackedWidget>

void CreateForms(Session& session) {
    ProgramSession = &session;
    Form8 = new TForm8(session);
    Form4 = new TForm4(session, &StartSignInTimer);
    QObject::connect(Form4, &TForm4::signedOut, Form8, &SignOut);
    Form5 = new TForm5(session);
    Form4->AttachPicker(Form5);
    Form6 = new TForm6;
    Form7 = new TForm7(session);

    // The notice answers the main window: raised, hidden, its reply button and the mute item.
    Form4->RaiseNotice = [](const QString& msg) { Form6->FormShow(msg); };
    // These callbacks capture nothing: they read the global Form6 at the moment of the call, so it
    // must still exist then.
    Form4->HideNotice = [] { Form6->hide(); };
    Form4->RingNotice = [] { Form6->Ring(); };
    QObject::connect(Form6, &TForm6::replyChosen, Form4, &TForm4::ShowForReply);
    // The item takes its starting state before toggled is connected, so this first setChecked does
    // not call SetMuted back.
    Form4->SoundOff1->setChecked(Form6->Muted());
    QObject::connect(Form4->SoundOff1, &QAction::toggled, Form6, &TForm6::SetMuted);
    // A visitor row's click opens the card at the mouse, filled from the visitor's entries.
    QObject::connect(Form4->Visitors, &VisitorsPage::cardRequested, Form7,
                     [](const TUsersSB& entries) {
                         // The card is shown even for an empty list; several entries are applied
                         // in order to the same card.
                         Form7->ShowAt(QCursor::pos());
                         for (const TUserSB& entry : entries)
                             Form7->SetUserInfo(entry);
                     });
    ConnectDialogStart(*Form7, *Form4);
}

void ConnectDialogStart(TForm7& card, TForm4& main) {
    // The card stores these callbacks and could outlive the window it is given. The guarded
    // pointer turns null when that window is destroyed, and the calls then do nothing.
    const QPointer<TForm4> window(&main);
    card.InsertUserToDialogs = [window](const TUserDialogEntry& d) {
        if (window)
            window->InsertUserToDialogs(d.id, d.newmsgcnt, d.name, d.phone, d.email, d.comment,
                                        d.ip, d.urlfrom, d.urlto, d.view, d.onsitetime, d.pageviews,
                                        d.visits, d.optypemsg, d.innerHTML, d.msgtime, d.visittime);
    };
    card.ShowChatTab = [window] {
        if (window)
            window->PageControl1->setCurrentWidget(window->TabSheet4);
    };
    card.ClickDialogPanel = [window](int32_t id) {
        if (!window)
            return;
        // Only the first panel whose tag equals the id is clicked, and the loop ends there; an id
        // without a panel is ignored.
        for (DialogPanel* panel : window->Dialogs->Panels()) {
            if (Tag(panel) == id) {
                window->Panel14Click(panel);
                return;
            }
        }
    };
}

void DestroyForms() {
    delete Form7;
    delete Form6;
    delete Form5;
    delete Form4;
    delete Form8;
    // Cleared pointers make a second call harmless, since deleting null does nothing. The session
    // is merely forgotten, not deleted.
    Form7 = nullptr;
    Form6 = nullptr;
    Form5 = nullptr;
    Form4 = nullptr;
    Form8 = nullptr;
    ProgramSession = nullptr;
}

void BringConsoleToFront() {
    if (Form4->UpdateTimerActive()) {
        Form4->ShowForm4Click();
        return;
    }
    // Clears the minimized bit alone, so a window both minimized and maximized comes back
    // maximized.
    Form8->setWindowState(Form8->windowState() & ~Qt::WindowMinimized);
    Form8->show();
    Form8->raise();
    Form8->activateWindow();
}
