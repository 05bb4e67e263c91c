#include "app/SignIn.h"

#include "app/Forms.h"
#include "app/SignInReply.h"
#include "app/Unit8.h"
#include "mainwindow/UiHelpers.h"
#include "mainwindow/Unit4.h"
#include "platform/SettingsStore.h"
#include "service/Endpoints.h"
#include "service/ProgramState.h"
#include "service/Readers.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

using namespace Qt::StringLiterals;

void StartSignInTimer() {
    QTimer::singleShot(20, QCoreApplication::instance(), &LoginTimerProc);
}

void LoginTimerProc() {
    CookieValue = u"0"_s;
    CookieValue = platform::ReadStoredCookie();
    const QString logedin = platform::ReadStoredLogedin();

    QString reply;
    try {
        ServiceClient client;
        reply = PostSignInWithCookie(client, CookieValue);
    } catch (const ServiceFailure&) {
        ShowServiceMessage(Form8, NoConnectionMessage());
        return;
    }
    try {
        CookieValue = GetJsonString(reply, "cookies");
        if (CookieValue == u"0" || logedin != u"true") {
            Form4->hide();
            Form8->show();
            return;
        }
        CompleteSignIn(reply);
    } catch (const ReplyError&) {
        CookieValue = u"0"_s;
        ShowServiceMessage(Form8, UnreadableReplyMessage());
    }
}

void CompleteSignIn(const QString& reply, const std::function<void()>& beforeShowing) {
    const SignInDetails details = ReadSignInReply(reply);

    if (!details.jpgname.isEmpty())
        Form4->DownloadJPG(details.jpgname, Form4->Image8);
    Form4->Label20->setText(details.name);

    Form4->Departments->clear();
    Form4->OpsSites->clear();
    Form4->UsersSites->clear();
    Form4->ClearSitePanels();

    SitesList = details.sites;
    for (const TSite& site : SitesList)
        Form4->InsertSiteToScrollBox(site.id.toInt(), site.site);

    const auto departments = [](QAction* item) { Form4->HandleDepartments(item); };
    const auto opsSites = [](QAction* item) { Form4->HandleOpsSites(item); };
    const auto usersSites = [](QAction* item) { Form4->N5Click(item); };
    AddOwnerDrawnItem(Form4->Departments, u"-"_s, departments);
    AddOwnerDrawnItem(Form4->Departments, u"Все отделы"_s, departments);
    AddOwnerDrawnItem(Form4->OpsSites, u"-"_s, opsSites);
    AddOwnerDrawnItem(Form4->OpsSites, u"Всех сайтах"_s, opsSites);
    AddOwnerDrawnItem(Form4->UsersSites, u"-"_s, usersSites);
    AddOwnerDrawnItem(Form4->UsersSites, u"Все сайты"_s, usersSites);

    if (beforeShowing)
        beforeShowing();

    Form8->hide();
    Form4->show();
    QuitPending = false;
    Form4->StartUpdateTimer();
}

void TForm4::Label5Click() {
    StopUpdateTimer();
    hide();
    Form8->show();
    platform::WriteStoredCookie(u"0"_s);
}
