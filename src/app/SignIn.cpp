#include "app/SignIn.h"

#include "app/Forms.h"
#include "app/SignInReply.h"
#include "app/Unit8.h"
#include "mainwindow/Unit4.h"
#include "pages/OperatorsPage.h"
#include "pages/SitesPage.h"
#include "pages/VisitorsPage.h"
#include "platform/CookieStore.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"
#include "widgets/UiHelpers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

void StartSignInTimer() {
    QTimer::singleShot(20, QCoreApplication::instance(), [] { LoginTimerProc(); });
}

QCoro::Task<> LoginTimerProc() {
    Session& session = *ProgramSession;
    session.CookieValue = u"0"_s;
    // The stored cookie is read off the window's thread; the sign-in button waits meanwhile, as
    // it does for the request below.
    const QPointer<QWidget> button = Form8->Image1;
    MarkBusy(button, true);
    auto reading = platform::LoadStoredSignIn();
    const platform::StoredSignIn stored = co_await reading;
    if (button)
        MarkBusy(button, false);
    if (!button || ProgramSession != &session || !Form4)
        co_return;
    session.CookieValue = stored.cookie;
    const QString logedin = stored.logedin;

    const QString storedCookie = session.CookieValue;
    // The sign-in button waits with it: a sign-in by hand meanwhile would race this one.
    auto signIn = PostAction(Form8->Image1, OnFailure::Message, [storedCookie](ServiceClient& c) {
        return PostSignInWithCookie(c, storedCookie);
    });
    const std::optional<QString> reply = co_await signIn;
    // The program may have left, or a test made a new one, while the request was out.
    if (!reply || ProgramSession != &session || !Form4)
        co_return;
    try {
        session.CookieValue = GetJsonString(*reply, "cookies");
        if (session.CookieValue == u"0" || logedin != u"true") {
            Form4->hide();
            Form8->show();
            co_return;
        }
        CompleteSignIn(*reply);
    } catch (const ReplyError&) {
        session.CookieValue = u"0"_s;
        ShowServiceMessage(Form8, UnreadableReplyMessage());
    }
}

void CompleteSignIn(const QString& reply, const std::function<void()>& beforeShowing) {
    const SignInDetails details = ReadSignInReply(reply);

    if (!details.jpgname.isEmpty())
        Form4->DownloadJPG(details.jpgname, Form4->Image8);
    Form4->Label20->setText(details.name);

    Form4->Operators->ClearFilterMenus();
    Form4->Visitors->ClearFilterMenus();
    Form4->Sites->ClearSitePanels();

    ProgramSession->SitesList = details.sites;
    for (const TSite& site : details.sites)
        Form4->InsertSiteToScrollBox(site.id.toInt(), site.site);

    Form4->Operators->EndFilterMenus();
    Form4->Visitors->EndFilterMenus();

    if (beforeShowing)
        beforeShowing();

    Form8->hide();
    Form4->show();
    Form4->QuitPending = false;
    Form4->StartUpdateTimer();
}

QCoro::Task<> RememberSignIn(QString cookie, bool remember) {
    auto saving = platform::SaveStoredSignIn(remember ? cookie : u"0"_s, remember);
    const platform::CookieWrite written = co_await saving;
    if (!remember || written == platform::CookieWrite::Stored || !Form8)
        co_return;
    // Said once a run: every later sign-in would meet the same locked keyring or full disk.
    static bool told = false;
    if (std::exchange(told, true))
        co_return;
    ShowServiceMessage(Form8, CannotRememberMessage());
}

QCoro::Task<> SignOut() {
    Form8->show();
    auto clearing = platform::SaveStoredSignIn(u"0"_s);
    co_await clearing;
}
