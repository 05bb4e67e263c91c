#pragma once

#include "service/Records.h"

#include <QCoroTask>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

class ChatTab;
class ClickableLabel;
class DesktopAttention;
class OperatorsPage;
class PictureService;
class QDateTime;
class QFrame;
class QLabel;
class QPainter;
class QStackedWidget;
class QSystemTrayIcon;
class SitesPage;
class TForm5;
class UpdateCycle;
class VisitorsPage;
struct Session;
struct UpdateReply;

namespace Ui {
class TForm4;
}

// The console's keyboard shortcuts as the shortcuts window lists them: the keys and what they do.
struct ShortcutHelp {
    QString keys;
    QString action;
};
QList<ShortcutHelp> ConsoleShortcuts();

// The main window: the operator's console. It is the frame (top bar, left column with the
// operator, navigation and dialog list, the pages) and composes one object per page or panel,
// each owning its controls, state and handlers.
//
// Legend of the frame's controls: Panel1 top bar; Panel2 left column; Image8 / Label20 /
// Label21 the operator's picture, name and presence; Label2 / Label3 / Label4 / Label5
// navigation (sites, operators, visitors, sign-out); PageControl1 the pages TabSheet0 (sites),
// TabSheet2 (operators), TabSheet3 (visitors), TabSheet1 (never shown), TabSheet4 (chat).
// Hidden picture holders: InDialogPNG, VisitorPNG, DialogRequest, MissedPNG (visitor states),
// Image17..Image21 (16 x 16 menu icons; Image20 is the program's icon). The notification-area
// icon and its menu PopupMenu1 are DesktopAttention's.
class TForm4 : public QWidget {
    Q_OBJECT

public:
    // session: the program's sign-in state, read by the pages' requests. startSignInTimer runs
    // as the last step of the creation sequence, once the window is complete: it starts the
    // automatic sign-in.
    explicit TForm4(Session& session, std::function<void()> startSignInTimer = {},
                    QWidget* parent = nullptr);
    ~TForm4() override;

    // The way out from the sign-in window: the program ends at once, nothing signed in for the
    // update cycle to end it.
    void RequestExit();
    // The sign-in is complete: the window shows and the update cycle starts.
    void SignedIn();
    // The tray's "Показать", and the console brought to the front.
    void ShowForm4Click();
    // The tray's "Выход": the next tick ends the program.
    void Exit1Click();
    // The notice's reply button: the window comes up on the visitors page with the dialog list
    // focused.
    void ShowForReply();
    // The notice's mute item ("Без звука"), shared by the tray menu and the operator's name.
    void SetSoundOff(bool on);

    // Navigation: sites, operators, visitors; sign-out (the cycle stops and the window goes;
    // signedOut tells the sign-in flow).
    void Label2Click();
    void Label3Click();
    void Label4Click();
    void Label5Click();
    // F1: the small window that lists the shortcuts.
    void ShowShortcuts();

    // Update cycle. A tick that falls due while the previous one still waits for the service
    // is not started.
    void StopUpdateTimer();
    bool UpdateTimerActive() const;
    void UpdateTimerProc();
    bool TickRunning() const;

    // The program's operator picker, which "Передать диалог" opens filled from OpsList.
    void AttachPicker(TForm5* picker);

    // Entry points that the sign-in calls.
    void InsertSiteToScrollBox(int id, const QString& domain);
    // The signed-in operator: name and picture in the left column, the sites on the sites page
    // and in the pages' site filters.
    void ShowSignedInOperator(const QString& name, const QString& jpgname,
                              const TSitesArray& sites);

    // What a tick does on the user-interface thread with the update reply: operators, visitors,
    // new messages of open dialogs, chat requests. Throws the reading error of the first list
    // that did not read, where the tick ends.
    void ApplyUpdateReply(const UpdateReply& reply);

    // A dialog started from the visitor card: listed and shown on the chat tab.
    void TakeStartedDialog(const TUserDialogEntry& dialog);

    // Seam: ends the process with the code; tests replace it.
    std::function<void(int)> EndProcess;
    // Seam: whether the desktop shows notification-area icons; tests replace it.
    std::function<bool()> TrayAvailable;
    // Seams: raise and hide the new-message notice. Unreplaced, they emit noticeRaised and
    // noticeHidden, which the program connects to its notice window; tests replace them.
    std::function<void(const QString&)> RaiseNotice;
    std::function<void()> HideNotice;

    // The way out: asked for by the tray's "Выход" and taken by the next tick.
    bool ExitIsRequested() const { return ExitRequested; }
    bool QuitIsPending() const { return QuitPending; }

Q_SIGNALS:
    void signedOut();
    // The service ended the operator's session: the cycle has stopped and the window gone, as
    // at a sign-out.
    void sessionEnded();
    // The new-message notice raised with its text, put away, or only its sound (for a notice
    // that went to the desktop's notification service).
    void noticeRaised(const QString& text);
    void noticeHidden();
    void noticeRung();
    void soundOffToggled(bool on);
    // A visitor row's click on the visitors page asks for the visitor card with its entries.
    void cardRequested(const TUsersSB& entries);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The creation sequence; the constructor runs it once.
    void FormCreate(const std::function<void()>& startSignInTimer);
    void TakeControls();
    void MakePages(Session& session);
    void ApplyLook();
    void MakeShortcuts();
    // Makes the operator's name a menu button where no notification-area icon is shown, and
    // leaves it a plain name where one is.
    void OfferTrayItemsInWindow();
    void NameControls();
    // The tray and the desktop's attention, fed by the chat tab's counts.
    void MakeAttention();
    // Whether the operator is reading the dialog on the chat page: the window active on it.
    void ShowReading();

    void FormDestroy();
    void FormShow();
    void FormResize();
    void PageControl1Resize();
    // Any close request: true when the window may go (it is then put away).
    bool FormClose();
    // The operator's name: where the desktop has no notification area, it opens NameMenu.
    void Label20Click();
    static void menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                                bool selected);
    // Takes the icon out of the notification area (the way out, and closing the sign-in window).
    void RemoveTrayIcon();
    // Hides the window, or minimises it where no notification-area icon could bring it back.
    void PutAway();
    void StartUpdateTimer();
    // What a sign-out and a session the service ended share: the cycle stops, the window goes
    // and the desktop hears of no more requests.
    void LeaveSignedIn();
    void DownloadJPG(const QString& url, QLabel* im);
    // One tick of the update cycle, in the steps of its design; see UpdateTick.cpp.
    QCoro::Task<> Tick();
    // reached: the tick's update got its reply; tickStarted: when the tick began.
    void ShowConnection(bool reached, const QDateTime& tickStarted);
    void EndLostSession();

    Session& session;
    bool ExitRequested = false;
    bool QuitPending = false;

    QLabel* Image8 = nullptr;
    ClickableLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    // The line of the top bar that says since when the service cannot be reached.
    QLabel* ConnectionLine = nullptr;
    // The window of the shortcuts, made when first shown.
    QWidget* ShortcutsWindow = nullptr;

    // The pages and the update cycle.
    SitesPage* Sites = nullptr;
    OperatorsPage* Operators = nullptr;
    VisitorsPage* Visitors = nullptr;
    UpdateCycle* Cycle = nullptr;
    ChatTab* chatTab = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    ClickableLabel* Label2 = nullptr;
    ClickableLabel* Label3 = nullptr;
    ClickableLabel* Label4 = nullptr;
    ClickableLabel* Label5 = nullptr;
    QWidget* TabSheet0 = nullptr;
    QWidget* TabSheet2 = nullptr;
    PictureService* Pictures = nullptr;
    DesktopAttention* attention = nullptr;
    std::unique_ptr<Ui::TForm4> ui;
};
