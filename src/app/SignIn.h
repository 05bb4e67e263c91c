#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class Console;

// The automatic sign-in with the stored cookie, run once by the start-up timer.
QCoro::Task<> LoginTimerProc(Console& console);

// The steps after an accepted sign-in, shared by both ways in. The reply is read whole first:
// when it cannot be read, ReplyError is thrown and nothing has changed. beforeShowing runs
// after the sites and menus are filled and before the main window is shown (the sign-in by
// hand stores the cookie there).
void CompleteSignIn(Console& console, const QString& reply,
                    const std::function<void()>& beforeShowing = {});

// Keeps the sign-in for the next start when the operator asked for it ("Запомнить"), and only
// then: otherwise "0" is stored, so the next start signs nobody in at the service. A cookie
// that cannot be kept protected is not kept, and the operator is told so once. The store is
// asked at once and awaited off the window's thread; what the store does later comes after it.
QCoro::Task<> RememberSignIn(Console& console, QString cookie, bool remember);

// The rest of the sign-out, once the main window has stopped its cycle and gone: the sign-in
// window again, and no stored cookie.
QCoro::Task<> SignOut(Console& console);

// Starts the one-shot 20 ms timer of the automatic sign-in.
void StartSignInTimer(Console& console);
