#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;
class TForm4;
struct Session;
struct SignInDetails;

// The sign-in flow, from an accepted sign-in to the sign-out. It knows the sign-in window only
// as a window to hide, show and tell things over.

// The steps after an accepted sign-in, shared by both ways in, once its reply has been read
// whole (a reply that cannot be read changes nothing): the operator's sites and menus are
// filled, the sign-in window goes and the main window comes with its update cycle.
void CompleteSignIn(Session& session, TForm4& main, QWidget& signInWindow,
                    const SignInDetails& details);

// Keeps the sign-in for the next start when the operator asked for it ("Запомнить"), and only
// then: otherwise "0" is stored, so the next start signs nobody in at the service. A cookie
// that cannot be kept protected is not kept, and the operator is told so once, over the sign-in
// window if it is still there. The store is asked at once and awaited off the window's thread;
// what the store does later comes after it.
QCoro::Task<> RememberSignIn(QWidget* signInWindow, QString cookie, bool remember);

// The rest of the sign-out, once the main window has stopped its cycle and gone: the sign-in
// window again, and no stored cookie.
QCoro::Task<> SignOut(QWidget& signInWindow);
