// The main window's ways of making a waiting visitor impossible to miss: the reminder, the
// taskbar's urgency, the launcher's count and the desktop's notifications.

#include "chat/ChatTab.h"
#include "chat/OpenDialogs.h"
#include "mainwindow/Attention.h"
#include "mainwindow/DesktopNotifications.h"
#include "mainwindow/LauncherEntry.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "platform/SettingsStore.h"
#include "service/MessageBlocks.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The key of a desktop notification that belongs to no dialog.
constexpr int32_t NoDialogKey = -1;

const QString RequestNotice = QStringLiteral("ЗАПРОС ДИАЛОГА");

struct ReminderChoice {
    int seconds;
    const char16_t* caption;
};
constexpr ReminderChoice ReminderChoices[] = {
    {30, u"Каждые 30 с"},   {60, u"Каждую минуту"}, {120, u"Каждые 2 мин"},
    {300, u"Каждые 5 мин"}, {0, u"Не напоминать"},
};

} // namespace

void TForm4::MakeAttentionMenu() {
    ReminderMenu = PopupMenu1->addMenu(u"Напоминать о запросе"_s);
    ReminderMenu->setObjectName(u"ReminderMenu"_s);
    auto* choices = new QActionGroup(ReminderMenu);
    const int stored = platform::ReadReminderSeconds(DefaultReminderSeconds);
    const auto addChoice = [this, choices, stored](int seconds, const QString& caption) {
        QAction* item = ReminderMenu->addAction(caption);
        item->setCheckable(true);
        item->setData(seconds);
        item->setChecked(seconds == stored);
        choices->addAction(item);
        connect(item, &QAction::triggered, this, [this, seconds] {
            platform::WriteReminderSeconds(seconds);
            if (Waiting)
                Waiting->SetReminderSeconds(seconds);
        });
    };
    bool listed = false;
    for (const ReminderChoice& choice : ReminderChoices)
        listed = listed || choice.seconds == stored;
    // An interval set in the settings by hand is offered as it is.
    if (!listed)
        addChoice(stored, u"Каждые %1 с"_s.arg(stored));
    for (const ReminderChoice& choice : ReminderChoices)
        addChoice(choice.seconds, QString::fromUtf16(choice.caption));

    DesktopNotices1 = PopupMenu1->addAction(u"Уведомления рабочего стола"_s);
    DesktopNotices1->setObjectName(u"DesktopNotices1"_s);
    DesktopNotices1->setCheckable(true);
    DesktopNotices1->setChecked(platform::ReadDesktopNotices());
    connect(DesktopNotices1, &QAction::toggled, this,
            [](bool on) { platform::WriteDesktopNotices(on); });
}

void TForm4::MakeAttention() {
    AskForAttention = [this] { QApplication::alert(this); };
    Waiting = new Attention(
        *chatTab->Model(), [this] { return Cycle->Now(); }, this);
    Waiting->SetReminderSeconds(platform::ReadReminderSeconds(DefaultReminderSeconds));
    const QDBusConnection bus = DesktopSessionBus();
    Desktop = new DesktopNotifications(bus, this);
    Launcher = new LauncherEntry(bus, this);

    // Once the pass is over: a dialog the operator starts is opened in the pass that lists it,
    // so it never counts as a request that came in.
    connect(chatTab->Model(), &OpenDialogs::countsChanged, Waiting, &Attention::Refresh,
            Qt::QueuedConnection);
    connect(Waiting, &Attention::changed, this, &TForm4::ShowAttention);
    connect(Waiting, &Attention::requestArrived, this, [this] {
        if (!isActiveWindow() && AskForAttention)
            AskForAttention();
    });
    connect(Waiting, &Attention::reminderDue, this, &TForm4::RemindOfRequest);
    // Signed out, the requests on the list are nobody's to answer here.
    connect(this, &TForm4::signedOut, this, [this] {
        Waiting->SetSignedIn(false);
        for (const int32_t key : Desktop->Keys())
            Desktop->Withdraw(key);
    });

    connect(Desktop, &DesktopNotifications::actionInvoked, this, &TForm4::NotificationAction);
    // A service that stopped answering: the corner notice takes over.
    connect(Desktop, &DesktopNotifications::undelivered, this, [this](const DesktopNotice& notice) {
        if (RaiseNotice)
            RaiseNotice(notice.summary);
    });
    // Opening a dialog withdraws its notification, as it hides the corner notice.
    connect(chatTab, &ChatTab::dialogShown, this, [this] {
        Desktop->Withdraw(NoDialogKey);
        if (const std::optional<int32_t> shown = chatTab->Model()->CurrentVisitor())
            Desktop->Withdraw(*shown);
    });
    // A dialog that leaves the list takes its notification with it.
    connect(chatTab->Model(), &OpenDialogs::countsChanged, this, [this] {
        for (const int32_t key : Desktop->Keys()) {
            const bool listed = chatTab->Model()->LastRowOf(key) >= 0;
            if (key != NoDialogKey && !listed)
                Desktop->Withdraw(key);
        }
    });
}

bool TForm4::NoticesGoToDesktop() const {
    if (!Desktop)
        return false;
    const bool chosen = DesktopNotices1 && DesktopNotices1->isChecked();
    return ChooseNoticeRoute(QGuiApplication::platformName(), chosen, Desktop->Answers()) ==
           NoticeRoute::Desktop;
}

bool TForm4::QueueDesktopNotice(const QString& text) {
    if (!NoticesGoToDesktop())
        return false;
    desktopNoticeText = text;
    if (!desktopNoticesDue) {
        // Like the corner notice: every raise of one pass makes one notice and one sound.
        desktopNoticesDue = true;
        QMetaObject::invokeMethod(
            this, [this] { SendDesktopNotices(); }, Qt::QueuedConnection);
    }
    return true;
}

void TForm4::SendDesktopNotices() {
    desktopNoticesDue = false;
    bool anyDialog = false;
    QHash<int32_t, QString> told;
    const OpenDialogs& dialogs = *chatTab->Model();
    for (int row = 0; row < dialogs.rowCount(); ++row) {
        const int32_t id = dialogs.VisitorAt(row);
        const TUserDialogEntry* entry = dialogs.EntryOf(id);
        if (!entry)
            continue;
        const QString state = entry->msgtime.text() + u'|' + entry->newmsgcnt.text();
        told.insert(id, state);
        const bool waitsForOperator = !dialogs.OpenedAt(row) || !dialogs.CounterAt(row).isEmpty();
        // Only the dialogs this pass brought something new to.
        if (waitsForOperator && desktopNoticeState.value(id) != state) {
            ShowDesktopNotice(id, desktopNoticeText);
            anyDialog = true;
        }
    }
    desktopNoticeState = told;
    if (!anyDialog)
        Desktop->Show(NoDialogKey, {desktopNoticeText, QString(), false});
    if (RingNotice)
        RingNotice();
}

void TForm4::ShowDesktopNotice(int32_t id, const QString& text) {
    const OpenDialogs& dialogs = *chatTab->Model();
    const TUserDialogEntry* found = dialogs.EntryOf(id);
    if (!found)
        return;
    const TUserDialogEntry& entry = *found;
    // The visitor's first row decides, as the list was walked in the order the rows came.
    int first = 0;
    while (first < dialogs.rowCount() && dialogs.VisitorAt(first) != id)
        ++first;
    const bool request = first < dialogs.rowCount() && !dialogs.OpenedAt(first);
    // A request is quoted by its first line, an open dialog by its newest.
    const QStringList lines = chat::VisitorFirstLines(entry.innerHTML);
    QStringList body{entry.name.text()};
    if (!lines.isEmpty())
        body.append(request ? lines.first() : lines.last());
    body.removeAll(QString());
    Desktop->Show(id, {text, body.join(u'\n'), request});
}

void TForm4::RemindOfRequest(int32_t id) {
    if (NoticesGoToDesktop()) {
        ShowDesktopNotice(id, RequestNotice);
        if (RingNotice)
            RingNotice();
        return;
    }
    if (RaiseNotice)
        RaiseNotice(RequestNotice);
}

void TForm4::NotificationAction(int32_t key, const QString& action) {
    if (action == IgnoreAction) {
        Desktop->Withdraw(key);
        return;
    }
    if (action != ReplyAction && action != DefaultAction)
        return;
    // The reply button does what the corner notice's does; a notice of a dialog then opens it.
    if (action == ReplyAction || key == NoDialogKey)
        ShowForReply();
    else
        ShowForm4Click();
    chatTab->SelectDialogOf(key);
    Desktop->Withdraw(key);
}
