#pragma once

#include "service/Records.h"

#include <QCoroTask>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class ClickableLabel;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
struct Session;

namespace Ui {
class TForm7;
}

// The top-left corner of a card opened by a click at the cursor on a screen: at the cursor,
// moved up when its bottom would come within 60 pixels of the screen's bottom; then moved left
// or up as far as needed to lie inside the screen's work area, also once put on its device
// pixels at ratio.
QPoint CardTopLeft(const QPoint& cursor, const QRect& screen, const QRect& workArea,
                   const QSize& card, qreal ratio = 1.0);

// The markup of a started dialog: the opener, one block per history element in order, the
// closer. A time that cannot be read is shown empty rather than losing the dialog.
QString HistoryMarkup(const TStartOTUD1& history);

// The visitor card, opened beside the mouse from a visitors page row. Made at start, hidden;
// it hides itself again when it loses the focus.
//
// Legend: Edit1 / Edit2 / Edit3 name, phone, e-mail (Image4, Image5 their icons); Memo2 the
// comment; Label7 IP address, Label9 referring address, Label23 landing address, Label11 page
// viewed, Label13 time on the site, Label15 pages viewed, Label17 visits (Label6, Label8,
// Label22, Label10, Label12, Label14, Label16 their grey captions); Panel12 a separator line;
// Image1 the НАЧАТЬ ДИАЛОГ button.
class TForm7 : public QWidget {
    Q_OBJECT

public:
    // session: the program's sign-in state, whose cookie the dialog start sends.
    explicit TForm7(const Session& session, QWidget* parent = nullptr);
    ~TForm7() override;

    // Shows the card for a click at the cursor, on the screen under it.
    void ShowAt(const QPoint& cursor);
    void SetUserInfo(const TUserSB1& userSB);
    void FormDeactivate();

    // Starts a dialog with CardUser: the dialog goes into the main window's list with the
    // earlier messages, is shown on the chat tab, and the card hides. While the service is
    // asked Image1 is busy and takes no second click.
    QCoro::Task<> Image1Click();
    // Asks the service to start the dialog: the history read, empty or cut short when the
    // request failed or its reply did not read.
    QCoro::Task<TStartOTUD1> StartOpToUserDialog(int32_t userid);

    // The visitor shown, as last given to SetUserInfo (CardUser).
    const TUserSB1& ShownUser() const { return CardUser; }
    // The history the last start received (CardHistory).
    const TStartOTUD1& History() const { return CardHistory; }

Q_SIGNALS:
    // The service started the dialog: the chat tab lists it and shows it. The dialog holds the
    // values of InsertUserToDialogs (msgs is not used).
    void dialogStarted(const TUserDialogEntry& dialog);

protected:
    void changeEvent(QEvent* event) override;

private:
    TUserSB1 CardUser;
    TStartOTUD1 CardHistory;

    QFrame* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Image4 = nullptr;
    QLabel* Image5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label22 = nullptr;
    QLabel* Label23 = nullptr;
    QFrame* Panel12 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* Label7 = nullptr;
    ClickableLabel* Image1 = nullptr;

    const Session& session;
    std::unique_ptr<Ui::TForm7> ui;
};
