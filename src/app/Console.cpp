#include "app/Console.h"

#include "app/SignIn.h"
#include "app/Unit8.h"
#include "chat/Unit5.h"
#include "chat/Unit7.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/Unit6.h"
#include "widgets/ConsoleLook.h"
#include "platform/SystemProxy.h"
#include "service/ServiceClient.h"

#include <QCursor>

Console::Console() {
    // Before the first window: the windows keep their light look on a dark desktop.
    UseConsolePalette();
    // The chat page's engine goes to the service through the proxy the requests take, from the
    // same desktop settings; it must know it before the main window makes the page.
    platform::UseEngineProxyFor(ServiceBase());
    Form8 = new TForm8(session);
    Form4 = new TForm4(session, [this] { Form8->StartSignInTimer(); });
    QObject::connect(Form8, &TForm8::signedIn, Form4, [this](const SignInDetails& details) {
        CompleteSignIn(session, *Form4, *Form8, details);
    });
    QObject::connect(Form8, &TForm8::notSignedIn, Form4, &QWidget::hide);
    QObject::connect(Form8, &TForm8::exitRequested, Form4, &TForm4::RequestExit);
    QObject::connect(Form4, &TForm4::signedOut, Form8, [this] { SignOut(*Form8); });
    QObject::connect(Form4, &TForm4::sessionEnded, Form8, [this] {
        Form8->ShowSessionEnded();
        SignOut(*Form8);
    });
    Form5 = new TForm5(session);
    Form4->AttachPicker(Form5);
    Form6 = new TForm6;
    Form7 = new TForm7(session);

    // The notice answers the main window: raised, hidden, its reply button and the mute item.
    QObject::connect(Form4, &TForm4::noticeRaised, Form6, &TForm6::FormShow);
    QObject::connect(Form4, &TForm4::noticeHidden, Form6, &QWidget::hide);
    QObject::connect(Form4, &TForm4::noticeRung, Form6, &TForm6::Ring);
    QObject::connect(Form6, &TForm6::replyChosen, Form4, &TForm4::ShowForReply);
    Form4->SetSoundOff(Form6->Muted());
    QObject::connect(Form4, &TForm4::soundOffToggled, Form6, &TForm6::SetMuted);
    // A visitor row's click opens the card at the mouse, filled from the visitor's entries.
    TForm7* card = Form7;
    QObject::connect(Form4, &TForm4::cardRequested, Form7, [card](const TUsersSB& entries) {
        card->ShowAt(QCursor::pos());
        for (const TUserSB& entry : entries)
            card->SetUserInfo(entry);
    });
    // A dialog started from the card is listed and shown on the chat tab.
    QObject::connect(Form7, &TForm7::dialogStarted, Form4, &TForm4::TakeStartedDialog);
}

Console::~Console() {
    delete Form7;
    delete Form6;
    delete Form5;
    delete Form4;
    delete Form8;
}

void Console::BringToFront() {
    if (Form4->UpdateTimerActive()) {
        Form4->ShowForm4Click();
        return;
    }
    Form8->setWindowState(Form8->windowState() & ~Qt::WindowMinimized);
    Form8->show();
    Form8->raise();
    Form8->activateWindow();
}

void Console::Quit() {
    if (Form4->UpdateTimerActive()) {
        Form4->Exit1Click();
        return;
    }
    Form8->FormClose();
}
