#pragma once

#include <QCoroTask>
#include <QWidget>

#include <memory>

class ClickableLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class Console;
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
    // The sign-in fills the console's session and shows its main window.
    explicit TForm8(Console& console, QWidget* parent = nullptr);
    ~TForm8() override;

    // Sign-in by hand.
    QCoro::Task<> Image1Click();
    void FormActivate();
    // Ends the program: closing the sign-in window is the way out before sign-in.
    void FormClose();
    // Tells the operator that the service ended the session; the next sign-in takes it away.
    void ShowSessionEnded();
    static void menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                                bool selected);

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    ClickableLabel* Image1 = nullptr;
    // Why the operator is asked to sign in again, when the service ended the session.
    QLabel* SessionLine = nullptr;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Console& console;
    Session& session;
    std::unique_ptr<Ui::TForm8> ui;
};
