#include "mainwindow/DesktopAttention.h"

#include "mainwindow/Attention.h"
#include "mainwindow/DesktopNotifications.h"
#include "mainwindow/LauncherEntry.h"
#include "mainwindow/UpdateCycle.h"
#include "platform/SettingsStore.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QLoggingCategory>
#include <QMenu>
#include <QSet>
#include <QSystemTrayIcon>

#include <algorithm>

using namespace Qt::StringLiterals;

// Off unless asked for (QT_LOGGING_RULES="ulmora.*.info=true"): a line per notice raised.
Q_LOGGING_CATEGORY(lcNotice, "ulmora.notice", QtWarningMsg)

namespace {

// The key of a desktop notification that belongs to no dialog.
constexpr int32_t NoDialogKey = -1;

const QString RequestNotice = QStringLiteral("ЗАПРОС ДИАЛОГА");

// caption is a null-terminated UTF-16 literal, so the table can be constexpr; MakeReminderMenu
// turns it into a QString.
struct ReminderChoice {
    int seconds;
    const char16_t* caption;
};
constexpr ReminderChoice ReminderChoices[] = {
    {30, u"Каждые 30 с"},   {60, u"Каждую минуту"}, {120, u"Каждые 2 мин"},
    {300, u"Каждые 5 мин"}, {0, u"Не напоминать"},
};

// The lParam of the icon's callback message for a click on it: 513 left button, 516 right
// button, 515 double click, 519 middle button; 0 for anything else.
int TrayMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return 513;
    case QSystemTrayIcon::Context:
        return 516;
    case QSystemTrayIcon::DoubleClick:
        return 515;
    case QSystemTrayIcon::MiddleClick:
        return 519;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return 0;
}

// Returns the object with its own type, so that making, naming and storing it fit in one
// expression.
template <typename Object> Object* Named(Object* object, const QString& name) {
    object->setObjectName(name);
    return object;
}

} // namespace

DesktopAttention::DesktopAttention(QWidget& window, AttentionFeed feed,
                                   std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , AskForAttention([&window] { QApplication::alert(&window); })
    , window(window)
    , feed(std::move(feed))
    // The drawing the installed icons are made from, sharp at every size the tray asks for.
    , programIcon(u":/pictures/app-icon.svg"_s) {
    setObjectName(u"DesktopAttention"_s);
    // Runs before waiting exists. That holds because the menu handlers use waiting only when an
    // item is chosen, by which time the constructor has set it.
    MakeMenus(window);

    TrayIconData = Named(new QSystemTrayIcon(programIcon, this), u"TrayIconData"_s);
    TrayIconData->setToolTip(ApplicationTitle);
    connect(
        TrayIconData, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { TrayMessage(TrayMessageOf(reason)); });
    TrayIconData->show();

    waiting = new Attention(std::move(now), this);
    waiting->SetReminderSeconds(platform::ReadReminderSeconds(DefaultReminderSeconds));
    const QDBusConnection bus = DesktopSessionBus();
    desktop = new DesktopNotifications(bus, this);
    launcher = new LauncherEntry(bus, this);

    connect(waiting, &Attention::changed, this, &DesktopAttention::ShowAttention);
    connect(waiting, &Attention::requestArrived, this, [this] {
        // The parameter window hides the member inside the constructor, hence this->window. The
        // hint is left out when the operator is already in the window, or when AskForAttention was
        // replaced by an empty function.
        if (!this->window.isActiveWindow() && AskForAttention)
            AskForAttention();
    });
    connect(waiting, &Attention::reminderDue, this, &DesktopAttention::RemindOfRequest);
    connect(desktop, &DesktopNotifications::actionInvoked, this,
            &DesktopAttention::NotificationAction);
    // A service that stopped answering: the corner notice takes over.
    connect(desktop, &DesktopNotifications::undelivered, this,
            [this](const DesktopNotice& notice) { Q_EMIT noticeRaised(notice.summary); });
}

DesktopAttention::~DesktopAttention() = default;

void DesktopAttention::TrayMessage(int lParam) {
    switch (lParam) {
    case 513:
        Q_EMIT showWanted();
        break;
    case 516:
        PopupMenu1->popup(QCursor::pos());
        break;
    // A double click (515), a middle click (519) and an unknown reason (0) do nothing of their
    // own.
    default:
        break;
    }
}

void DesktopAttention::MakeMenus(QWidget& owner) {
    PopupMenu1 = Named(new QMenu(&owner), u"PopupMenu1"_s);
    ShowForm1 =
        Named(AddMenuItem(PopupMenu1, u"Показать"_s, [this](QAction*) { Q_EMIT showWanted(); }),
              u"ShowForm1"_s);
    HideForm1 =
        Named(AddMenuItem(PopupMenu1, u"Скрыть"_s, [this](QAction*) { Q_EMIT hideWanted(); }),
              u"HideForm1"_s);
    SoundOff1 = Named(AddMenuItem(PopupMenu1, u"Без звука"_s, nullptr), u"SoundOff1"_s);
    SoundOff1->setCheckable(true);
    connect(SoundOff1, &QAction::toggled, this, &DesktopAttention::soundOffToggled);
    MakeReminderMenu();
    DesktopNotices1 =
        Named(PopupMenu1->addAction(u"Уведомления рабочего стола"_s), u"DesktopNotices1"_s);
    DesktopNotices1->setCheckable(true);
    // Checked before toggled is connected, so that reading the setting does not write it straight
    // back.
    DesktopNotices1->setChecked(platform::ReadDesktopNotices());
    connect(DesktopNotices1, &QAction::toggled, this,
            [](bool on) { platform::WriteDesktopNotices(on); });
    N3 = Named(PopupMenu1->addSeparator(), u"N3"_s);
    Exit1 = Named(AddMenuItem(PopupMenu1, u"Выход"_s, [this](QAction*) { Q_EMIT exitWanted(); }),
                  u"Exit1"_s);

    // Shared, not copied: one checked state and one handler wherever the item is chosen.
    NameMenu = Named(new QMenu(&owner), u"NameMenu"_s);
    NameMenu->addActions({SoundOff1, ReminderMenu->menuAction(), DesktopNotices1});
    NameMenu->addSeparator();
    NameMenu->addAction(Exit1);
}

void DesktopAttention::MakeReminderMenu() {
    ReminderMenu = Named(PopupMenu1->addMenu(u"Напоминать о запросе"_s), u"ReminderMenu"_s);
    // The group is exclusive: choosing one interval clears the mark of the one before.
    auto* choices = new QActionGroup(ReminderMenu);
    const int stored = platform::ReadReminderSeconds(DefaultReminderSeconds);
    const auto addChoice = [this, choices, stored](int seconds, const QString& caption) {
        QAction* item = ReminderMenu->addAction(caption);
        item->setCheckable(true);
        item->setData(seconds);
        item->setChecked(seconds == stored);
        choices->addAction(item);
        // triggered comes only from a choice in the menu, not from the setChecked above, so
        // building the menu writes no setting and does not touch waiting.
        connect(item, &QAction::triggered, this, [this, seconds] {
            platform::WriteReminderSeconds(seconds);
            waiting->SetReminderSeconds(seconds);
        });
    };
    // A stored 45 matches none of the listed intervals, and the menu would show no choice as the
    // current one; it gets an item of its own, "Каждые 45 с", ahead of the others.
    bool listed = false;
    for (const ReminderChoice& choice : ReminderChoices)
        listed = listed || choice.seconds == stored;
    // An interval set in the settings by hand is offered as it is.
    if (!listed)
        addChoice(stored, u"Каждые %1 с"_s.arg(stored));
    for (const ReminderChoice& choice : ReminderChoices)
        addChoice(choice.seconds, QString::fromUtf16(choice.caption));
}

void DesktopAttention::CountsChanged() {
    // A tick tells the counts once for every dialog it brings messages to. The rest of what is
    // shown has its own callers: the pulse, the waiting list, the reading and the connection.
    if (shownCounts != std::pair(feed.unreadDialogs(reading), feed.waitingRequests()))
        ShowAttention();
    if (waitingRefreshDue)
        return;
    waitingRefreshDue = true;
    QMetaObject::invokeMethod(this, &DesktopAttention::RefreshWaiting, Qt::QueuedConnection);
}

void DesktopAttention::RefreshWaiting() {
    waitingRefreshDue = false;
    waiting->Refresh(signedIn ? feed.waitingRequestIds() : QList<int32_t>());
    // A dialog that waits no more (opened, read, gone) takes its notification with it. Most
    // passes have none shown, and listing the waiting dialogs reads every one's messages.
    const QList<int32_t> keys = desktop->Keys();
    if (std::none_of(keys.cbegin(), keys.cend(), [](int32_t key) { return key != NoDialogKey; }))
        return;
    QSet<int32_t> awaiting;
    for (const AwaitingDialog& dialog : feed.awaitingDialogs())
        awaiting.insert(dialog.id);
    for (const int32_t key : keys) {
        if (key != NoDialogKey && !awaiting.contains(key))
            desktop->Withdraw(key);
    }
}

void DesktopAttention::SetReading(bool on) {
    if (reading == on)
        return;
    reading = on;
    ShowAttention();
}

void DesktopAttention::SetUnreachableSince(const QDateTime& since) {
    unreachableSince = since;
    ShowAttention();
}

void DesktopAttention::SetSignedIn(bool on) {
    signedIn = on;
    if (!on) {
        for (const int32_t key : desktop->Keys())
            desktop->Withdraw(key);
    }
    // Not queued, unlike in CountsChanged. With an empty list the pulse stops, and the changed
    // signal that Refresh emits redraws the icon and the tooltip, so ShowAttention needs no call
    // here.
    waiting->Refresh(signedIn ? feed.waitingRequestIds() : QList<int32_t>());
}

void DesktopAttention::ShowAttention() {
    const int unread = feed.unreadDialogs(reading);
    const int requests = feed.waitingRequests();
    shownCounts = std::pair(unread, requests);
    const QString counts = AttentionText(unread, requests);
    // The system adds the program's name to any other title. Told only when it changes: a tick
    // tells the counts once for every dialog it brings messages to.
    const QString shownTitle = counts.isEmpty() ? ApplicationTitle : counts;
    if (shownTitle != title) {
        title = shownTitle;
        Q_EMIT titleChanged(title);
    }

    QStringList tip{ApplicationTitle};
    if (!counts.isEmpty())
        tip.append(counts);
    if (waiting->AnyWaiting())
        tip.append(waiting->LongestWaitText());
    if (unreachableSince.isValid())
        tip.append(UnreachableLine(unreachableSince));
    // A tooltip set goes to the desktop's panel even when it is the same.
    if (const QString shownTip = tip.join(u'\n'); shownTip != TrayIconData->toolTip())
        TrayIconData->setToolTip(shownTip);
    launcher->Publish(requests + unread);

    // While a request waits the icon blinks (the pulse calls here once a second).
    const bool markNow = waiting->ShowsMark(unread > 0);
    if (markNow != marked) {
        marked = markNow;
        TrayIconData->setIcon(marked ? MarkedIcon(programIcon) : programIcon);
    }
}

bool DesktopAttention::NoticesGoToDesktop() const {
    // Worked out anew for each notice, so a changed menu item or a service that came or went
    // counts from the next one. On Wayland clearing the item does not bring the corner notice back
    // while the service answers.
    return ChooseNoticeRoute(QGuiApplication::platformName(), DesktopNotices1->isChecked(),
                             desktop->Answers()) == NoticeRoute::Desktop;
}

void DesktopAttention::Notify(const QString& text) {
    qCInfo(lcNotice) << "notice raised:" << text;
    if (!NoticesGoToDesktop()) {
        Q_EMIT noticeRaised(text);
        return;
    }
    desktopNoticeText = text;
    if (!desktopNoticesDue) {
        // Like the corner notice: every raise of one pass makes one notice and one sound.
        desktopNoticesDue = true;
        QMetaObject::invokeMethod(this, &DesktopAttention::SendDesktopNotices,
                                  Qt::QueuedConnection);
    }
}

void DesktopAttention::SendDesktopNotices() {
    // Cleared first, so that a Notify called from a slot of noticeRung queues a pass of its own.
    desktopNoticesDue = false;
    bool anyDialog = false;
    QHash<int32_t, QString> told;
    for (const AwaitingDialog& dialog : feed.awaitingDialogs()) {
        // An id listed twice is told once, by its first entry.
        if (told.contains(dialog.id))
            continue;
        told.insert(dialog.id, dialog.news);
        // Only the dialogs this pass brought something new to.
        if (toldNews.value(dialog.id) != dialog.news) {
            ShowDesktopNotice(dialog, desktopNoticeText);
            anyDialog = true;
        }
    }
    // Replaced, not merged: a dialog that waits no more is forgotten, and is told again if it
    // comes back, even with the same news.
    toldNews = told;
    // No dialog has anything new, yet a notice was asked for: its text is shown alone, with no
    // body.
    if (!anyDialog)
        desktop->Show(NoDialogKey, {desktopNoticeText, QString(), false});
    // Once for the whole pass: three dialogs with news make three notifications and one sound.
    Q_EMIT noticeRung();
}

void DesktopAttention::ShowDesktopNotice(const AwaitingDialog& dialog, const QString& text) {
    QStringList body{dialog.name, dialog.quote};
    // A missing name or quote must not leave a blank line in the body.
    body.removeAll(QString());
    desktop->Show(dialog.id, {text, body.join(u'\n'), dialog.request});
}

void DesktopAttention::NoticeHidden() {
    desktop->Withdraw(NoDialogKey);
}

// Shows the notification directly, past toldNews: the news of a request that merely goes on
// waiting is unchanged, and SendDesktopNotices would pass over it.
void DesktopAttention::RemindOfRequest(int32_t id) {
    if (!NoticesGoToDesktop()) {
        Q_EMIT noticeRaised(RequestNotice);
        return;
    }
    for (const AwaitingDialog& dialog : feed.awaitingDialogs()) {
        if (dialog.id == id) {
            ShowDesktopNotice(dialog, RequestNotice);
            break;
        }
    }
    Q_EMIT noticeRung();
}

void DesktopAttention::NotificationAction(int32_t key, const QString& action) {
    if (action == IgnoreAction) {
        // Only the notification goes. The request stays in waiting, so the icon blinks on and the
        // reminder comes again.
        desktop->Withdraw(key);
        return;
    }
    if (action != ReplyAction && action != DefaultAction)
        return;
    // The reply button does what the corner notice's does; a notice of a dialog then opens it.
    if (action == ReplyAction || key == NoDialogKey)
        Q_EMIT replyWanted();
    else
        Q_EMIT showWanted();
    // Follows the signal that brings the window up. A reply to dialog 7 thus gives replyWanted,
    // then dialogWanted(7), then the withdrawal of key 7.
    if (key != NoDialogKey)
        Q_EMIT dialogWanted(key);
    desktop->Withdraw(key);
}

void DesktopAttention::SetSoundOff(bool on) {
    // toggled fires only when the state really changes, so a call with the present state emits no
    // soundOffToggled.
    SoundOff1->setChecked(on);
}

void DesktopAttention::PopupNameMenu(const QPoint& at) {
    NameMenu->popup(at);
}

void DesktopAttention::RemoveTrayIcon() {
    // Hidden, not deleted: ShowAttention may still run afterwards and sets the icon and tooltip on
    // this object.
    TrayIconData->hide();
}
