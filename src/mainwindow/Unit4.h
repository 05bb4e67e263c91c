#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

class ClickableLabel;
class QAction;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;

namespace Ui {
class TForm4;
}
namespace chat {
class ChatPage;
}

// Where no notification-area icon can bring a hidden window back, putting the window away must
// leave it on the taskbar (minimised) instead of hiding it.
bool HideLeavesWayBack(bool trayAvailable);

// The lParam of the icon's callback message for a click on the icon: 513 left button, 516
// right button, 515 double click, 519 middle button; 0 for anything else.
int TrayMessageOf(QSystemTrayIcon::ActivationReason reason);

// The main window: the operator's console.
//
// Legend of the controls that code uses:
//   Panel1 top bar; Panel2 left column; Image8 / Label20 / Label21 the operator's picture, name
//   and presence; Label2 / Label3 / Label4 / Label5 navigation (sites, operators, visitors,
//   sign-out); ScrollBox1 dialog list; PageControl1 the pages TabSheet0 (sites), TabSheet2
//   (operators), TabSheet3 (visitors), TabSheet1 (never shown), TabSheet4 (chat).
//   Sites: ScrollBox3 site panels. Operators: Label28 site filter, Label35 department filter,
//   ScrollBox2 operator grid. Visitors: Label25 state filter, Label26 site filter, ScrollBox4
//   visitor rows. Chat: WebBrowser1 chat page, Memo1 reply being written, Image2 send, Image3
//   quick phrases, Label33 typing line; visitor card Edit1 (name; its Tag is the card id),
//   Edit2 phone, Edit3 e-mail, Memo2 comment, Button2 save, Label7 IP, Label9 came from,
//   Label23 came to, Label11 viewing, Label13 time on site, Label15 page views, Label17 visits,
//   Image6 / Label18 hand over, Image7 / Label19 block.
//   Hidden picture holders: InDialogPNG, VisitorPNG, DialogRequest, MissedPNG (visitor states),
//   Image17..Image21 (16 x 16 menu icons; Image20 is the program's icon).
//   Menus: PopupMenu1 notification-area menu, PopupMenu2 quick phrases, AllUsers state filter,
//   OpsSites / UsersSites site filters, Departments department filter.
class TForm4 : public QWidget {
    Q_OBJECT

public:
    // startSignInTimer runs as the last step of the creation sequence, once the window is
    // complete: it starts the automatic sign-in.
    explicit TForm4(std::function<void()> startSignInTimer = {}, QWidget* parent = nullptr);
    ~TForm4() override;

    // Shell.
    void FormDestroy();
    void FormShow();
    void FormResize();
    void PageControl1Resize();
    void TrayMessage(int lParam);
    void ShowForm4Click();
    void HideForm4Click();
    void Exit1Click();
    // Any close request: true when the window may go (it is then put away).
    bool FormClose();
    void Label2Click();
    void Label3Click();
    void Label4Click();
    // Sign-out; defined with the sign-in flow.
    void Label5Click();
    static void menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                                bool selected);
    // Takes the icon out of the notification area (the way out, and closing the sign-in window).
    void RemoveTrayIcon();
    // Hides the window, or minimises it where no notification-area icon could bring it back.
    void PutAway();

    // Update cycle: one periodic 1000 ms timer; starting it again restarts the same timer.
    void StartUpdateTimer();
    void StopUpdateTimer();
    bool UpdateTimerActive() const;
    void UpdateTimerProc();

    // Sites page.
    void InsertSiteToScrollBox(int id, const QString& domain);
    void LabelSiteClose(QLabel* mark);
    // Releases every site panel (a new sign-in fills the page again).
    void ClearSitePanels();

    // Operators page.
    void DownloadJPG(const QString& url, QLabel* im);
    void HandleOpsSites(QAction* sender);
    void HandleDepartments(QAction* sender);
    void Label28Click();
    void Label35Click();

    // Visitors page.
    void N4Click(QAction* sender);
    void N5Click(QAction* sender);
    void Label25Click();
    void Label26Click();

    // Ends the process with the code; tests replace it.
    std::function<void(int)> EndProcess;
    // Whether the desktop shows notification-area icons; tests replace it.
    std::function<bool()> TrayAvailable;

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Image8 = nullptr;
    QLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr;
    ClickableLabel* Label2 = nullptr;
    ClickableLabel* Label3 = nullptr;
    ClickableLabel* Label4 = nullptr;
    ClickableLabel* Label5 = nullptr;
    QLabel* InDialogPNG = nullptr;
    QLabel* VisitorPNG = nullptr;
    QLabel* DialogRequest = nullptr;
    QLabel* MissedPNG = nullptr;
    QLabel* Image17 = nullptr;
    QLabel* Image18 = nullptr;
    QLabel* Image19 = nullptr;
    QLabel* Image20 = nullptr;
    QLabel* Image21 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QWidget* TabSheet0 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QScrollArea* ScrollBox2 = nullptr;
    QScrollArea* ScrollBox3 = nullptr;
    QScrollArea* ScrollBox4 = nullptr;
    ClickableLabel* Label25 = nullptr;
    ClickableLabel* Label26 = nullptr;
    ClickableLabel* Label28 = nullptr;
    ClickableLabel* Label35 = nullptr;
    chat::ChatPage* WebBrowser1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    ClickableLabel* Image2 = nullptr;
    ClickableLabel* Image3 = nullptr;
    QLabel* Label33 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label23 = nullptr;
    ClickableLabel* Image6 = nullptr;
    ClickableLabel* Label18 = nullptr;
    ClickableLabel* Image7 = nullptr;
    ClickableLabel* Label19 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* ShowForm1 = nullptr;
    QAction* HideForm1 = nullptr;
    QAction* N3 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QMenu* AllUsers = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;
    QAction* N8 = nullptr;
    QMenu* OpsSites = nullptr;
    QMenu* UsersSites = nullptr;
    QMenu* Departments = nullptr;

    // The notification-area icon.
    QSystemTrayIcon* TrayIconData = nullptr;
    QTimer* UpdateTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The creation sequence; the constructor runs it once.
    void FormCreate(const std::function<void()>& startSignInTimer);
    void TakeControls();
    void ApplyLook();
    void MakeMenus();
    // The site panels of ScrollBox3, in the order they were added.
    QList<QFrame*> SitePanels() const;
    void LaySitesOut();
    static void ReleaseSitePanel(QWidget* panel);

    std::unique_ptr<Ui::TForm4> ui;
    // Decoded pictures of UrlCashList by name, so that a picture taken from the cache is not
    // decoded again at every rebuild.
    QHash<QString, QPixmap> decodedPictures;
};
