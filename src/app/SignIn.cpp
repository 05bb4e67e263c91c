#include "app/SignIn.h"

#include "app/Console.h"
#include "app/SignInReply.h"
#include "app/Unit8.h"
#include "mainwindow/Unit4.h"
#include "platform/CookieStore.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"
#include "widgets/UiHelpers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

void StartSignInTimer(Console& console) {
    QTimer::singleShot(20, console.Form8, [&console] { LoginTimerProc(console); });
}

QCoro::Task<> LoginTimerProc(Console& console) {
    Session& session = console.session;
    // The console may be gone by the time the service answers: its windows go with it.
    const QPointer<TForm8> signInWindow(console.Form8);
    session.CookieValue = u"0"_s;
    // The stored cookie is read off the window's thread; the sign-in button waits meanwhile, as
    // it does for the request below.
    const QPointer<QWidget> button = console.Form8->Image1;
    MarkBusy(button, true);
    auto reading = platform::LoadStoredSignIn();
    const platform::StoredSignIn stored = co_await reading;
    if (button)
        MarkBusy(button, false);
    if (!button || !signInWindow)
        co_return;
    session.CookieValue = stored.cookie;
    const QString logedin = stored.logedin;

    const QString storedCookie = session.CookieValue;
    // The sign-in button waits with it: a sign-in by hand meanwhile would race this one.
    auto signIn =
        PostAction(console.Form8->Image1, OnFailure::Message, [storedCookie](ServiceClient& c) {
            return PostSignInWithCookie(c, storedCookie);
        });
    const std::optional<QString> reply = co_await signIn;
    if (!reply || !signInWindow)
        co_return;
    try {
        session.CookieValue = GetJsonString(*reply, "cookies");
        if (session.CookieValue == u"0" || logedin != u"true") {
            console.Form4->hide();
            console.Form8->show();
            co_return;
        }
        CompleteSignIn(console, *reply);
    } catch (const ReplyError&) {
        session.CookieValue = u"0"_s;
        ShowServiceMessage(console.Form8, UnreadableReplyMessage());
    }
}

void CompleteSignIn(Console& console, const QString& reply,
                    const std::function<void()>& beforeShowing) {
    const SignInDetails details = ReadSignInReply(reply);

    console.session.SitesList = details.sites;
    console.Form4->ShowSignedInOperator(details.name, details.jpgname, details.sites);

    if (beforeShowing)
        beforeShowing();

    console.Form8->hide();
    console.Form4->SignedIn();
}

QCoro::Task<> RememberSignIn(Console& console, QString cookie, bool remember) {
    const QPointer<TForm8> signInWindow(console.Form8);
    auto saving = platform::SaveStoredSignIn(remember ? cookie : u"0"_s, remember);
    const platform::CookieWrite written = co_await saving;
    if (!remember || written == platform::CookieWrite::Stored || !signInWindow)
        co_return;
    // Said once a run: every later sign-in would meet the same locked keyring or full disk.
    static bool told = false;
    if (std::exchange(told, true))
        co_return;
    ShowServiceMessage(signInWindow, CannotRememberMessage());
}

QCoro::Task<> SignOut(Console& console) {
    console.Form8->show();
    auto clearing = platform::SaveStoredSignIn(u"0"_s);
    co_await clearing;
}
