/*
 * Finishes a sign-in by filling the session and main window before the windows change places, and
 * keeps the stored cookie in step with sign-in and sign-out.
 */
#include "app/SignIn.h"

#include "app/SignInReply.h"
#include "mainwindow/Unit4.h"
#include "platform/CookieStore.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QPointer>
#include <QWidget>

#include <utility>

using namespace Qt::StringLiterals;

void CompleteSignIn(Session& session, TForm4& main, QWidget& signInWindow,
                    const SignInDetails& details) {
    session.SitesList = details.sites;
    main.ShowSignedInOperator(details.name, details.jpgname, details.sites);

    signInWindow.hide();
    main.SignedIn();
}

QCoro::Task<> RememberSignIn(QWidget* signInWindow, QString cookie, bool remember) {
    // The window may be destroyed during the wait for the store, so it is tested again before use.
    const QPointer<QWidget> window(signInWindow);
    auto saving = platform::SaveStoredSignIn(remember ? cookie : u"0"_s, remember);
    const platform::CookieWrite written = co_await saving;
    if (!remember || written == platform::CookieWrite::Stored || !window)
        co_return;
    // Said once a run: every later sign-in would meet the same locked keyring or full disk.
    static bool told = false;
    // The exchange returns the old value: false at the first failure, which shows the message, and
    // true afterwards.
    if (std::exchange(told, true))
        co_return;
    ShowServiceMessage(window, CannotRememberMessage());
}

QCoro::Task<> SignOut(QWidget& signInWindow) {
    // Shown before the wait, so a slow store does not delay it.
    signInWindow.show();
    auto clearing = platform::SaveStoredSignIn(u"0"_s);
    co_await clearing;
}
