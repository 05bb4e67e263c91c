#pragma once

#include "service/Records.h"

#include <QCoroTask>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

class Attention;
class ChatTab;
class ClickableLabel;
class DesktopNotifications;
class LauncherEntry;
class OperatorsPage;
class PictureService;
class QAction;
class QDateTime;
class QFrame;
class QLabel;
class QMenu;
class QPainter;
class QStackedWidget;
class QTimer;
class SitesPage;
class TForm5;
class UpdateCycle;
class VisitorsPage;
struct Session;
struct UpdateReply;

namespace Ui {
class TForm4;
}

// Where no notification-area icon can bring a hidden window back, putting the window away must
// leave it on the taskbar (minimised) instead of hiding it.
bool HideLeavesWayBack(bool trayAvailable);

// The lParam of the icon's callback message for a click on the icon: 513 left button, 516
// right button, 515 double click, 519 middle button; 0 for anything else.
int TrayMessageOf(QSystemTrayIcon::ActivationReason reason);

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
// Image17..Image21 (16 x 16 menu icons; Image20 is the program's icon). PopupMenu1 is the
// notification-area menu.
class TForm4 : public QWidget {
    Q_OBJECT

public:
    // session: the program's sign-in state, read by the pages' requests. startSignInTimer runs
    // as the last step of the creation sequence, once the window is complete: it starts the
    // automatic sign-in.
    explicit TForm4(Session& session, std::function<void()> startSignInTimer = {},
                    QWidget* parent = nullptr);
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
    // The operator's name: where the desktop has no notification area, it opens NameMenu.
    void Label20Click();
    void Label4Click();
    // Sign-out: the cycle stops and the window goes; signedOut tells the sign-in flow.
    void Label5Click();
    // The notice's reply button: the window comes up on the visitors page with the dialog list
    // focused.
    void ShowForReply();
    // F1: the small window that lists the shortcuts.
    void ShowShortcuts();
    static void menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                                bool selected);
    // Takes the icon out of the notification area (the way out, and closing the sign-in window).
    void RemoveTrayIcon();
    // Hides the window, or minimises it where no notification-area icon could bring it back.
    void PutAway();

    // Update cycle. A tick that falls due while the previous one still waits for the service
    // is not started.
    void StartUpdateTimer();
    void StopUpdateTimer();
    bool UpdateTimerActive() const;
    void UpdateTimerProc();
    bool TickRunning() const;

    // The pages' operations as the update cycle calls them.
    void InsertOpToScrollBox(int32_t id, const QString& name, const QString& status,
                             const QString& jpgname, const TSitesDepts& sitesdepts);
    void InsertUserToScrollBox(const TUserSB& usb);
    void DeleteUser(int pos);

    // Raises the notice through RaiseNotice, for the update cycle, the dialog list and the
    // visitors page alike.
    void Notify(const QString& text);

    // The title and the tray icon's tooltip and mark: unread dialogs, waiting requests and the
    // connection to the service.
    void ShowAttention();

    // Where a notice goes now: true to the desktop's notification service, false to the corner.
    bool NoticesGoToDesktop() const;
    // The reminder of a request that still waits: the notice again, with its sound.
    void RemindOfRequest(int32_t id);
    // An action of a desktop notification: key is the dialog's visitor id, or -1 for a notice
    // of no dialog.
    void NotificationAction(int32_t key, const QString& action);

    // What a tick does on the user-interface thread with the update reply: operators, visitors,
    // new messages of open dialogs, chat requests. Throws the reading error of the first list
    // that did not read, where the tick ends.
    void ApplyUpdateReply(const UpdateReply& reply);

    // The program's operator picker, which "Передать диалог" opens filled from OpsList.
    void AttachPicker(TForm5* picker);

    // Entry points that the sign-in calls.
    void DownloadJPG(const QString& url, QLabel* im);
    void InsertSiteToScrollBox(int id, const QString& domain);
    // The signed-in operator: name and picture in the left column, the sites on the sites page
    // and in the pages' site filters.
    void ShowSignedInOperator(const QString& name, const QString& jpgname,
                              const TSitesArray& sites);

    // The chat tab with the dialog list.
    ChatTab* Tab() const { return chatTab; }

    // Ends the process with the code; tests replace it.
    std::function<void(int)> EndProcess;
    // Whether the desktop shows notification-area icons; tests replace it.
    std::function<bool()> TrayAvailable;
    // Raise and hide the new-message notice; the program points them at its notice window,
    // tests at their own recorders. Unset, nothing is raised.
    std::function<void(const QString&)> RaiseNotice;
    std::function<void()> HideNotice;
    // The notice's sound alone, for a notice that goes to the desktop's notification service.
    std::function<void()> RingNotice;
    // The taskbar's urgency hint; tests replace it.
    std::function<void()> AskForAttention;

    // The way out: asked for by the tray's "Выход" (ExitRequested) and taken by the next tick
    // (QuitPending).
    bool ExitRequested = false;
    bool QuitPending = false;

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Image8 = nullptr;
    ClickableLabel* Label20 = nullptr;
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
    QStackedWidget* PageControl1 = nullptr;
    QWidget* TabSheet0 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* ShowForm1 = nullptr;
    QAction* HideForm1 = nullptr;
    // Checked, the notice comes without its sound; the program ties it to the notice.
    QAction* SoundOff1 = nullptr;
    // How often a waiting request is recalled, and whether notices go to the desktop's
    // notification service; both kept in the settings.
    QMenu* ReminderMenu = nullptr;
    QAction* DesktopNotices1 = nullptr;
    QAction* N3 = nullptr;
    QAction* Exit1 = nullptr;
    // The tray menu's own items ("Без звука", the reminder, "Уведомления рабочего стола",
    // "Выход"), the very same actions, on the operator's name: the way to them where the desktop
    // shows no notification-area icon.
    QMenu* NameMenu = nullptr;

    // The notification-area icon.
    QSystemTrayIcon* TrayIconData = nullptr;
    // The line of the top bar that says since when the service cannot be reached.
    QLabel* ConnectionLine = nullptr;
    // The window of the shortcuts, made when first shown.
    QWidget* ShortcutsWindow = nullptr;

    // The pages.
    SitesPage* Sites = nullptr;
    OperatorsPage* Operators = nullptr;
    VisitorsPage* Visitors = nullptr;
    PictureService* Pictures = nullptr;
    UpdateCycle* Cycle = nullptr;
    // Requests waiting unopened, the desktop's notifications and the launcher's count.
    Attention* Waiting = nullptr;
    DesktopNotifications* Desktop = nullptr;
    LauncherEntry* Launcher = nullptr;

Q_SIGNALS:
    void signedOut();
    // The service ended the operator's session: the cycle has stopped and the window gone, as
    // at a sign-out.
    void sessionEnded();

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
    void MakeMenus();
    void MakeShortcuts();
    // Makes the operator's name a menu button where no notification-area icon is shown, and
    // leaves it a plain name where one is.
    void OfferTrayItemsInWindow();
    void NameControls();
    // One tick of the update cycle, in the steps of its design; see UpdateTick.cpp.
    QCoro::Task<> Tick();
    // reached: the tick's update got its reply; tickStarted: when the tick began.
    void ShowConnection(bool reached, const QDateTime& tickStarted);
    void EndLostSession();
    // DesktopAttention.cpp.
    void MakeAttentionMenu();
    void MakeAttention();
    // Takes the notice for the desktop's notification service when notices go there.
    bool QueueDesktopNotice(const QString& text);
    void SendDesktopNotices();
    void ShowDesktopNotice(int32_t id, const QString& text);

    Session& session;
    ChatTab* chatTab = nullptr;
    QIcon programIcon;
    // Notices of this pass for the desktop's service: the last text, sent when the pass is over.
    QString desktopNoticeText;
    bool desktopNoticesDue = false;
    // Per dialog, what its last desktop notification told (message time and counter).
    QHash<int32_t, QString> desktopNoticeState;
    std::unique_ptr<Ui::TForm4> ui;
};
