#pragma once

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class Attention;
class DesktopNotifications;
class LauncherEntry;
class QAction;
class QMenu;
class QPoint;
class QSystemTrayIcon;
class QWidget;
struct DesktopNotice;

// One dialog that waits for the operator, as a desktop notification tells of it.
struct AwaitingDialog {
    // The visitor id.
    int32_t id = 0;
    // The visitor's name and the line quoted: a request's first, an open dialog's newest.
    QString name;
    QString quote;
    // A chat request not opened yet; otherwise an open dialog with unread messages.
    bool request = false;
    // Differs whenever the dialog brings something new (its newest message, its counter).
    QString news;
};

// What the attention is fed by the owner of the open dialogs. The owner calls
// DesktopAttention::CountsChanged whenever any of it may have changed.
struct AttentionFeed {
    // Dialogs with messages the operator has not seen; with shownIsRead, the one on the chat page
    // is being read and does not count.
    std::function<int(bool shownIsRead)> unreadDialogs;
    // Chat requests not opened yet, and their visitor ids.
    std::function<int()> waitingRequests;
    std::function<QList<int32_t>()> waitingRequestIds;
    // Every dialog waiting for the operator: the requests and the unread open dialogs.
    std::function<QList<AwaitingDialog>()> awaitingDialogs;
};

// The console on the desktop around its window: the notification-area icon and its menu, the
// icon's blinking and tooltip, the reminder of a waiting request, the taskbar's urgency, the
// launcher's count and the desktop's notifications. It follows what it is fed; what the window
// must do (come up, go away, open a dialog, raise the corner notice) it asks for by its signals.
//
// Its controls keep the design names: TrayIconData the icon, PopupMenu1 its menu with ShowForm1,
// HideForm1, SoundOff1, ReminderMenu, DesktopNotices1, N3 and Exit1; NameMenu the same items on
// the operator's name where the desktop shows no notification area.
class DesktopAttention : public QObject {
    Q_OBJECT

public:
    // window: the main window, whose activity decides the urgency hint and which the menus
    // belong to. now: the clock (the update cycle's, which tests replace).
    DesktopAttention(QWidget& window, AttentionFeed feed, std::function<QDateTime()> now,
                     QObject* parent = nullptr);
    ~DesktopAttention() override;

    // The counts may have changed: shown at once when they did; the requests' waiting is
    // reconsidered once the pass is over, so that a dialog the operator starts, opened in the pass
    // that lists it, never counts as a request that came in.
    void CountsChanged();
    // Whether the dialog on the chat page is being read (the window active on that page).
    void SetReading(bool reading);
    // Since when the service cannot be reached; invalid while it can.
    void SetUnreachableSince(const QDateTime& since);
    // Signed out, no request counts as waiting and every notification goes: the list is no
    // longer served.
    void SetSignedIn(bool on);

    // A notice: to the desktop's notification service when notices go there, else the corner
    // notice through noticeRaised.
    void Notify(const QString& text);
    // Where a notice goes now: true to the desktop's notification service, false to the corner.
    bool NoticesGoToDesktop() const;
    // The corner notice was put away: the notification of no dialog goes with it.
    void NoticeHidden();

    // Checks or clears "Без звука".
    void SetSoundOff(bool on);
    // The tray menu's own items, under the operator's name at.
    void PopupNameMenu(const QPoint& at);
    // Takes the icon out of the notification area (the way out).
    void RemoveTrayIcon();

    // The taskbar's urgency hint; tests replace it.
    std::function<void()> AskForAttention;

Q_SIGNALS:
    // The window is to come up, to go away, to come up for a reply (as the notice's reply
    // button), or the program to end ("Выход").
    void showWanted();
    void hideWanted();
    void replyWanted();
    void exitWanted();
    // A notification of the dialog was chosen: the window is to open it, if it is still listed.
    void dialogWanted(int32_t id);
    // The corner notice, and the notice's sound alone for a notice that went to the desktop.
    void noticeRaised(const QString& text);
    void noticeRung();
    void soundOffToggled(bool on);
    // The window's title: the counts, or the program's name when there are none.
    void titleChanged(const QString& title);

private:
    // A click on the icon: 513 the left button shows the window, 516 the right one the menu.
    void TrayMessage(int lParam);
    void MakeMenus(QWidget& window);
    void MakeReminderMenu();
    void RefreshWaiting();
    void ShowAttention();
    void SendDesktopNotices();
    void ShowDesktopNotice(const AwaitingDialog& dialog, const QString& text);
    // The reminder of a request that still waits: the notice again, with its sound.
    void RemindOfRequest(int32_t id);
    // An action of a desktop notification: key is the dialog's visitor id, or the key of no
    // dialog.
    void NotificationAction(int32_t key, const QString& action);

    QWidget& window;
    AttentionFeed feed;
    QIcon programIcon;
    QSystemTrayIcon* TrayIconData = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ShowForm1 = nullptr;
    QAction* HideForm1 = nullptr;
    QAction* SoundOff1 = nullptr;
    QMenu* ReminderMenu = nullptr;
    QAction* DesktopNotices1 = nullptr;
    QAction* N3 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* NameMenu = nullptr;
    // The parts: the requests waiting unopened, the desktop's notifications, the launcher.
    Attention* waiting = nullptr;
    DesktopNotifications* desktop = nullptr;
    LauncherEntry* launcher = nullptr;

    bool reading = false;
    bool signedIn = true;
    bool marked = false;
    // The title last told by titleChanged.
    QString title;
    // The unread dialogs and waiting requests last shown; nothing before the first showing.
    std::optional<std::pair<int, int>> shownCounts;
    bool waitingRefreshDue = false;
    QDateTime unreachableSince;
    // Notices of this pass for the desktop's service: the last text, sent when the pass is over.
    QString desktopNoticeText;
    bool desktopNoticesDue = false;
    // Per dialog, the news its notification has told: a dialog is notified again only when it
    // brings something new.
    QHash<int32_t, QString> toldNews;
};
