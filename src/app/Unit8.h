#pragma once

#include "app/SignInReply.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QLabel;
class QPainter;
struct Session;

namespace Ui {
class TForm8;
}

// The sign-in window, the application's main form.
//
// Legend: Edit1 e-mail, Edit2 password, CheckBox1 "Запомнить" (sign in automatically next
// time), Image1 the sign-in button, Image2 the logo on the top band Panel1.
class TForm8 : public QWidget {
    Q_OBJECT

public:
    // The sign-in fills the session; what follows once the service accepts it is left to
    // whoever listens to signedIn.
    explicit TForm8(Session& session, QWidget* parent = nullptr);
    ~TForm8() override;

    // Starts the one-shot 20 ms timer of the automatic sign-in with the stored cookie.
    void StartSignInTimer();
    // Sign-in by hand.
    QCoro::Task<> Image1Click();
    // Ends the program: closing the sign-in window is the way out before sign-in.
    void FormClose();
    // Tells the operator that the service ended the session; the next sign-in takes it away.
    void ShowSessionEnded();
    static void menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                                bool selected);

Q_SIGNALS:
    // The service accepted a sign-in and its reply was read whole; the session holds its cookie.
    // The sign-in by hand has asked the store to remember it by then.
    void signedIn(const SignInDetails& details);
    // The automatic sign-in did not sign in: the main window stays away, the sign-in window
    // shows.
    void notSignedIn();
    // Closing the sign-in window before sign-in: the program ends.
    void exitRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The automatic sign-in with the stored cookie, run once by the start-up timer.
    QCoro::Task<> LoginTimerProc();
    void FormActivate();

    Session& session;
    std::unique_ptr<Ui::TForm8> ui;
    // Why the operator is asked to sign in again, when the service ended the session.
    QLabel* SessionLine = nullptr;
};
