// A waiting visitor against the stand-in service: the reminder, the tray, the taskbar's urgency,
// the launcher's count and the desktop's notifications. Each case runs on a session bus of its
// own, where the notification service is the test's.
#include "CountingSound.h"
#include "DesignControls.h"
#include "SignedInWindow.h"

#include "mainwindow/Attention.h"
#include "mainwindow/DesktopAttention.h"
#include "mainwindow/DesktopNotifications.h"
#include "mainwindow/Unit6.h"
#include "platform/SettingsStore.h"
#include "platform/ShortSound.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Drives a signed-in window with a clock moved by hand and explicit ticks, and reads the outcome
// from corner notices, the tray icon, and what the two bus doubles below recorded. A request made
// in the service's state reaches the window with the next tick; moving the clock and pulsing then
// makes reminders and blinking happen without real waiting. Bus calls and signals arrive through
// the event loop, so checks on them wait with ProcessUntil, while Settle is enough for work queued
// inside the process. Some cases leave the window out and feed the tray object or the notification
// client directly.
const QString RequestNotice = u"ЗАПРОС ДИАЛОГА"_s;
const QString NewMessages = u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s;
const QString AppId = u"ru.ulmora.Console"_s;

// The desktop's notification service as the console meets it on the bus, keeping every call.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call: its arguments in the order of the bus method, then the id it was answered
    // with. Notify fills this as an aggregate, so the order of the fields must match the order
    // there.
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    // How the service takes the name: as the first, letting a later one take it over, or taking
    // it over from the one that has it (a server started with "replace").
    enum class Takes { First, FirstReplaceable, Over };

    // Opens a bus connection of its own, so the console meets the fake as it would another
    // program, and two fakes in one process can compete for the service name.
    explicit FakeNotifications(Takes takes = Takes::First,
                               QStringList answered = {u"actions"_s, u"body"_s})
        : capabilities(std::move(answered))
        , connectionName(u"fake-notifications-"_s + QString::number(++made))
        , bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
        // A takeover needs consent from the present owner: Over succeeds against a fake made with
        // FirstReplaceable, but not against one made with First.
        const auto replacement = takes == Takes::First
                                     ? QDBusConnectionInterface::DontAllowReplacement
                                     : QDBusConnectionInterface::AllowReplacement;
        // DontQueueService makes a taken name fail at once instead of waiting in line, so
        // registered tells the case straight away.
        const auto queue = takes == Takes::Over ? QDBusConnectionInterface::ReplaceExistingService
                                                : QDBusConnectionInterface::DontQueueService;
        // The object is exported before the name is claimed: a client that calls as soon as the
        // name appears must already find the methods. ExportAllSlots offers the slots below as bus
        // methods; Invoke is no slot and stays the test's own.
        registered = bus.registerObject(Path, this, QDBusConnection::ExportAllSlots) &&
                     bus.interface()->registerService(Service, queue, replacement).value() ==
                         QDBusConnectionInterface::ServiceRegistered;
    }
    // The name is given up explicitly because disconnectFromBus only drops the connection's name,
    // while the bus member still holds the connection. Losing the name is what tells a client that
    // the service has left.
    ~FakeNotifications() override {
        bus.unregisterService(Service);
        bus.unregisterObject(Path);
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // The operator clicks a button or the body of a notification.
    void Invoke(uint id, const QString& action) {
        // The signal carries the notification's id and the key of the action, not its label; by
        // the desktop notification specification, "default" is the key for a click on the body.
        QDBusMessage signal = QDBusMessage::createSignal(Path, Service, u"ActionInvoked"_s);
        signal << id << action;
        bus.send(signal);
    }

    // True when both the object and the name were taken. Cases assert it first, since without the
    // name no call would reach this fake.
    bool registered = false;
    QStringList capabilities;
    QList<Call> calls;
    QList<uint> closed;

public Q_SLOTS:
    // Reads the list at the time of the call, so a case can still add a capability before it
    // creates the client that asks.
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        // A replacing call keeps its id, a new one counts up from 1: calls replacing 0, 0 and 1
        // are answered 1, 2 and 1. No new notification gets 0, which in a call means that nothing
        // is replaced.
        const uint id = replacesId != 0 ? replacesId : ++lastId;
        // Replacing calls are appended too, so the list is the history of calls and not the set of
        // notifications now on screen.
        calls.append(
            {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
        return id;
    }
    void CloseNotification(uint id) {
        // Records the id and then reports the closing back, as a real service does; the client may
        // free its key on that signal. Cases also call this directly to play a closing at the
        // service.
        closed.append(id);
        QDBusMessage signal = QDBusMessage::createSignal(Path, Service, u"NotificationClosed"_s);
        // The specification's reason 3 is a closing through this method. The suffix makes it
        // unsigned, as the signal's two arguments have to be for a receiver to match its
        // signature.
        signal << id << 3u;
        bus.send(signal);
    }

private:
    inline static const QString Service = u"org.freedesktop.Notifications"_s;
    inline static const QString Path = u"/org/freedesktop/Notifications"_s;
    // Counts through the whole process and is not reset: connectToBus with a name already in use
    // would hand back the old connection instead of opening another.
    inline static int made = 0;
    QString connectionName;
    // Must stay declared after connectionName, because members are initialised in this order and
    // the connection is opened under that name.
    QDBusConnection bus;
    uint lastId = 0;
};

// A dock on the same bus: what the launcher entry signal told it last.
class LauncherListener : public QObject {
    Q_OBJECT

public:
    // The connection name is fixed, so one listener at a time may live in the process; a second
    // would share the first one's connection.
    LauncherListener()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-dock"_s)) {
        // The empty service and path match any sender and any object, so the listener need not
        // know where the console emits from. The slot's parameter types have to fit the signal's,
        // or it is not delivered.
        listening = bus.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_s,
                                u"Update"_s, this, SLOT(Take(QString, QVariantMap)));
    }
    ~LauncherListener() override { QDBusConnection::disconnectFromBus(u"fake-dock"_s); }

    bool listening = false;
    int updates = 0;
    QString appUri;
    QVariantMap properties;

public Q_SLOTS:
    void Take(const QString& uri, const QVariantMap& told) {
        // Counts signals even when they bring the same values, which lets a case show that an
        // unchanged count was not sent again.
        ++updates;
        appUri = uri;
        // Replaces the whole map instead of merging, so a property missing from the newest signal
        // is missing here as well.
        properties = told;
    }

private:
    QDBusConnection bus;
};

class WaitingVisitor : public SignedInWindow {
protected:
    // The settings are written before the base builds on them, which also undoes what an earlier
    // case stored, such as reminders turned off. The hooks come after the base's SetUp, since they
    // are set on parts found in its form.
    void SetUp() override {
        QGuiApplication::setDesktopFileName(AppId);
        platform::WriteReminderSeconds(30);
        platform::WriteDesktopNotices(false);
        SignedInWindow::SetUp();
        // The lambda reads the member at each call, so assigning now is all it takes to move the
        // console's clock.
        form->findChild<UpdateCycle*>()->Now = [this] { return now; };
        Tray()->AskForAttention = [this] { ++alerts; };
        QObject::connect(form.get(), &TForm4::noticeRung, [this] { ++rings; });
    }

    // The window's parts: the tray with the desktop's attention, the waiting requests and the
    // desktop's notifications.
    DesktopAttention* Tray() const { return form->findChild<DesktopAttention*>(); }
    QSystemTrayIcon* TrayIcon() const {
        return form->findChild<QSystemTrayIcon*>(u"TrayIconData"_s);
    }
    Attention* Waiting() const { return form->findChild<Attention*>(); }
    DesktopNotifications* Desktop() const { return form->findChild<DesktopNotifications*>(); }
    QAction* DesktopNoticesItem() const { return form->findChild<QAction*>(u"DesktopNotices1"_s); }

    // What the dialog list's changes set off once the pass is over.
    static void Settle() {
        // Delivers what was queued for after the pass, then handles the remaining events once. It
        // does not wait for an answer over the bus; that needs ProcessUntil.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A visitor asks for a chat and the next tick brings the request in.
    int Request(const std::string& name, const std::string& text) {
        // Returns the visitor's id, by which PanelOf and State() find the conversation. The check
        // inside is an EXPECT because a fatal assertion cannot be used in a function that returns
        // a value.
        const int visitor = AddVisitor(name);
        EXPECT_TRUE(State().RequestChat(visitor, text));
        NextSecond();
        RunTick();
        Settle();
        return visitor;
    }

    // The console's clock stands seconds after the start; the once-a-second pulse runs.
    void PulseAt(int seconds) {
        // The seconds count from start, not from the present now, so PulseAt(30) twice stands at
        // the same moment. Pulse is called directly and nothing waits for the real timer.
        now = start.addSecs(seconds);
        Waiting()->Pulse();
    }

    // Whether the icon in the notification area shows the mark over the program's icon.
    bool TrayMarked() const {
        // Compares the drawn pixels, since QIcon has no comparison of its own; a difference from
        // the plain program icon counts as marked.
        const auto drawn = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage(); };
        return drawn(TrayIcon()->icon()) != drawn(QIcon(u":/pictures/app-icon.svg"_s));
    }

    // Finds the menu item by the interval stored in its data, not by its text; 0 is the item that
    // turns reminders off. Null when the menu has no such interval.
    QAction* ReminderItem(int seconds) const {
        for (QAction* item : form->findChild<QMenu*>(u"ReminderMenu"_s)->actions()) {
            if (item->data().toInt() == seconds)
                return item;
        }
        return nullptr;
    }

    // Must stay declared before now, which is initialised from it.
    const QDateTime start{QDate(2026, 12, 17), QTime(9, 30, 0)};
    QDateTime now = start;
    int alerts = 0;
    int rings = 0;
};

// Reminders fall 30 seconds after the request and then 30 after the last one, judged at each pulse
// by the clock.
TEST_F(WaitingVisitor, ReminderRaisesTheNoticeEveryIntervalWhileTheRequestWaits) {
    const int olga = Request("Ольга", "Где мой заказ?");
    ASSERT_TRUE(Waiting()->AnyWaiting());
    // Drops the notice that the request itself raised, so the counts below are of reminders alone.
    notices.clear();

    // The running total after each pulse. The step from 60 to 95 skips second 90 and still gives
    // exactly one reminder, the third; at 100 the next is not yet due.
    const struct {
        int at;
        int reminders;
    } steps[] = {{1, 0}, {29, 0}, {30, 1}, {31, 1}, {59, 1}, {60, 2}, {95, 3}, {100, 3}};
    for (const auto& step : steps) {
        PulseAt(step.at);
        EXPECT_EQ(notices.count(RequestNotice), step.reminders) << "at " << step.at << " s";
    }
    EXPECT_EQ(notices.size(), notices.count(RequestNotice));

    // A second request brings its own notice: the next reminder counts from it.
    now = start.addSecs(110);
    // The request arrives at 110, so the next reminder is due at 140. Counted from the last one at
    // 95 it would have come at 125, and the pulse at 139 would show it.
    Request("Иван", "Вопрос");
    notices.clear();
    PulseAt(139);
    EXPECT_TRUE(notices.isEmpty());
    PulseAt(140);
    EXPECT_EQ(notices, QStringList{RequestNotice});
    EXPECT_NE(PanelOf(olga), nullptr);
}

// Each row first proves that a reminder does come at 30 seconds, so the silence after its ending
// step means something.
TEST_F(WaitingVisitor, ReminderEndsWhenOpenedClosedSignedOutTurnedOffOrTheSessionEnds) {
    const struct {
        const char* label;
        std::function<void(int visitor)> end;
    } rows[] = {
        {"the dialog opened",
         [this](int visitor) { form->findChild<ChatTab*>()->Panel14Click(PanelOf(visitor)); }},
        {"the request closed",
         [this](int visitor) {
             form->findChild<ChatTab*>()->Label24Click(PanelOf(visitor));
             // The panel goes only after events have run. A failed ASSERT here leaves just this
             // lambda, and the row's later checks still run.
             ASSERT_TRUE(ProcessUntil([&] { return PanelOf(visitor) == nullptr; }));
         }},
        {"signed out", [this](int) { form->Label5Click(); }},
        {"reminders turned off in the tray menu",
         [this](int) {
             ASSERT_NE(ReminderItem(0), nullptr);
             ReminderItem(0)->trigger();
             EXPECT_EQ(platform::ReadReminderSeconds(DefaultReminderSeconds), 0)
                 << "kept in the settings";
             EXPECT_TRUE(ReminderItem(0)->isChecked());
         }},
        // Last: the session is gone for good.
        {"the session ended at the service",
         [this](int) {
             const devservice::DemoSignIn& demo = TestDemo().signIn;
             // Signing the demo account in directly at the service ends the window's session. The
             // window learns of it on the next tick and stops its update timer, so no later row
             // could receive a request.
             State().SignIn(demo.login, demo.password);
             NextSecond();
             RunTick();
             ASSERT_FALSE(form->UpdateTimerActive());
         }},
    };
    // Rows run 1000 seconds apart, at 0, 1000, 2000 and so on, so the pulses of one, up to 200
    // past its base, end well before the next begins.
    int base = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        now = start.addSecs(base);
        // Undoes the row that signed out, as the next line undoes the row that turned reminders
        // off; without them the following rows would fail for an earlier row's reason.
        Tray()->SetSignedIn(true); // as each sign-in does
        ReminderItem(30)->trigger();
        const int visitor = Request("Гость", "Здравствуйте");
        notices.clear();
        PulseAt(base + 30);
        ASSERT_EQ(notices, QStringList{RequestNotice});

        row.end(visitor);
        Settle();
        notices.clear();
        // Pulses at 31, 44 and on to 200 past the base, over five intervals, so a reminder still
        // running would show.
        for (int second = base + 31; second <= base + 200; second += 13)
            PulseAt(second);
        EXPECT_EQ(notices.count(RequestNotice), 0);
        base += 1000;
    }
}

TEST_F(WaitingVisitor, MuteSilencesTheReminderButNotTheNotice) {
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted" : "with sound");
        int plays = 0;
        // The notice owns the sound, which counts into plays by reference, so plays must be
        // declared first and outlive it.
        TForm6 notice(std::make_unique<CountingSound>(plays));
        notice.SetMuted(muted);
        // Sends the window's notices to a real notice form in place of the recorded list, as sound
        // and visibility can be seen only there.
        form->RaiseNotice = [&notice](const QString& text) { notice.FormShow(text); };

        now = start;
        const int visitor = Request("Гость", "Здравствуйте");
        Settle();
        // Clears away the notice and the sound of the request itself, so what follows comes from
        // the reminder.
        notice.hide();
        plays = 0;
        PulseAt(30);
        Settle();
        EXPECT_TRUE(notice.isVisible());
        EXPECT_EQ(DesignControl<QLabel>(&notice, u"Label1"_s)->text(), RequestNotice);
        EXPECT_EQ(plays, muted ? 0 : 1);

        // Opening the dialog ends its waiting; otherwise it would still be waiting when the second
        // round sets the clock back.
        form->findChild<ChatTab*>()->Panel14Click(PanelOf(visitor));
        Settle();
        // The hook refers to notice, which is destroyed at the end of this round.
        form->RaiseNotice = nullptr;
    }
}

TEST_F(WaitingVisitor, TrayBlinksAndTheWindowAsksForAttentionWhileARequestWaits) {
    EXPECT_FALSE(Waiting()->PulseTimer->isActive());
    const int olga = Request("Ольга", "Где мой заказ?");
    EXPECT_EQ(alerts, 1) << "the window is not active";
    EXPECT_TRUE(Waiting()->PulseTimer->isActive());

    // Taken after the request has come in, so this is the icon with the mark on, as the next check
    // confirms.
    const QIcon plain = TrayIcon()->icon();
    EXPECT_TRUE(TrayMarked());
    std::vector<bool> seen;
    for (int second = 1; second <= 4; ++second) {
        PulseAt(second);
        seen.push_back(TrayMarked());
    }
    // The mark is on from the request itself, so the first pulse takes it off and the icon
    // alternates from there.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    EXPECT_NE(TrayIcon()->icon().cacheKey(), plain.cacheKey());
    EXPECT_TRUE(TrayIcon()->toolTip().contains(u"ждёт меньше минуты"_s));
    // Whole minutes, rounded down: 150 seconds are told as 2 minutes.
    PulseAt(150);
    EXPECT_TRUE(TrayIcon()->toolTip().contains(u"ждёт 2 мин"_s))
        << TrayIcon()->toolTip().toStdString();

    // A second request while the window is the active one: no urgency hint.
    form->show();
    QApplication::setActiveWindow(form.get());
    // Not each display lets a test activate a window, so both outcomes are covered: the count
    // stays at 1 for an active window and rises to 2 otherwise.
    if (form->isActiveWindow()) {
        Request("Иван", "Вопрос");
        EXPECT_EQ(alerts, 1);
    } else {
        Request("Иван", "Вопрос");
        EXPECT_EQ(alerts, 2);
    }

    // All opened: the blinking stops, and the tooltip names no wait.
    for (DialogPanel* panel : form->findChild<DialogList*>()->Panels())
        form->findChild<ChatTab*>()->Panel14Click(panel);
    Settle();
    EXPECT_FALSE(Waiting()->PulseTimer->isActive());
    EXPECT_FALSE(Waiting()->AnyWaiting());
    EXPECT_FALSE(TrayMarked());
    EXPECT_FALSE(TrayIcon()->toolTip().contains(u"ждёт"_s));
    // Opening a dialog ends its waiting but leaves its panel in the list.
    EXPECT_NE(PanelOf(olga), nullptr);
}

TEST_F(WaitingVisitor, LauncherCountsWaitingRequestsAndUnreadDialogs) {
    LauncherListener dock;
    ASSERT_TRUE(dock.listening);
    const int olga = Request("Ольга", "Где мой заказ?");
    // The count travels as a bus signal, so the case waits for the value instead of reading it
    // right after the tick.
    ASSERT_TRUE(ProcessUntil([&] { return dock.properties.value(u"count"_s).toInt() == 1; }));
    EXPECT_EQ(dock.appUri, u"application://ru.ulmora.Console.desktop"_s);
    EXPECT_TRUE(dock.properties.value(u"count-visible"_s).toBool());

    Request("Иван", "Вопрос");
    ASSERT_TRUE(ProcessUntil([&] { return dock.properties.value(u"count"_s).toInt() == 2; }));

    for (DialogPanel* panel : form->findChild<DialogList*>()->Panels())
        form->findChild<ChatTab*>()->Panel14Click(panel);
    ASSERT_TRUE(ProcessUntil([&] { return dock.properties.value(u"count"_s).toInt() == 0; }));
    EXPECT_FALSE(dock.properties.value(u"count-visible"_s).toBool());

    // Olga writes again while Ivan's dialog is shown: one unread dialog.
    State().VisitorSays(olga, "Алло?");
    NextSecond();
    RunTick();
    ASSERT_TRUE(ProcessUntil([&] { return dock.properties.value(u"count"_s).toInt() == 1; }));
    // Taken once the new count has arrived; the tick after it brings nothing new.
    const int updates = dock.updates;
    RunTick();
    Settle();
    EXPECT_EQ(dock.updates, updates) << "an unchanged count is not told again";
}

// The tray object on its own, fed counts by the test as the owner of the dialogs feeds them.
TEST(FedAttention, IconTooltipLauncherAndUrgencyFollowTheCountsAndTheirChanges) {
    QGuiApplication::setDesktopFileName(AppId);
    LauncherListener dock;
    ASSERT_TRUE(dock.listening);
    // What the feed answers with. The lambdas refer to it, so it is declared before the feed and
    // the tray.
    struct Counts {
        int unread = 0;
        int unreadBesidesTheShown = 0;
        QList<int32_t> requests;
    } counts;
    AttentionFeed feed;
    // With shownIsRead the dialog on screen is left out. In the steps below, 1 unread that is
    // being read gives 0, and 2 unread with one of them being read gives 1.
    feed.unreadDialogs = [&counts](bool shownIsRead) {
        return shownIsRead ? counts.unreadBesidesTheShown : counts.unread;
    };
    feed.waitingRequests = [&counts] { return int(counts.requests.size()); };
    feed.waitingRequestIds = [&counts] { return counts.requests; };
    feed.awaitingDialogs = [] { return QList<AwaitingDialog>(); };
    QWidget window;
    const QDateTime start(QDate(2026, 12, 17), QTime(9, 30, 0));
    // The clock stands still, so the tooltip's wait stays under a minute in the steps with a
    // request.
    DesktopAttention tray(window, feed, [start] { return start; });
    int alerts = 0;
    tray.AskForAttention = [&alerts] { ++alerts; };
    QString title;
    int titlesTold = 0;
    // Connected after the tray was built, so title is still empty at the first step and the
    // program's name counts as its first change.
    QObject::connect(&tray, &DesktopAttention::titleChanged, [&](const QString& shown) {
        title = shown;
        ++titlesTold;
    });
    auto* icon = tray.findChild<QSystemTrayIcon*>(u"TrayIconData"_s);
    ASSERT_NE(icon, nullptr);
    const auto drawn = [](const QIcon& shown) { return shown.pixmap(32, 32).toImage(); };
    const QImage plain = drawn(QIcon(u":/pictures/app-icon.svg"_s));

    // The alerts column is a running total: a new request adds one, an unread message adds none.
    // The launcher column is the waiting requests plus the unread dialogs.
    const struct {
        const char* label;
        std::function<void()> change;
        QString counts;
        bool marked;
        int launcher;
        int alerts;
    } steps[] = {
        {"nothing waits", [] {}, QString(), false, 0, 0},
        {"a request comes in", [&] { counts.requests = {5}; }, u"запросов: 1"_s, true, 1, 1},
        {"a second one",
         [&] {
             counts.requests = {5, 7};
         },
         u"запросов: 2"_s, true, 2, 2},
        {"both opened, one with messages unread",
         [&] {
             counts.requests.clear();
             counts.unread = 1;
         },
         u"непрочитанных: 1"_s, true, 1, 2},
        {"it is the dialog being read", [&] { tray.SetReading(true); }, QString(), false, 0, 2},
        {"another one unread beside it",
         [&] {
             counts.unread = 2;
             counts.unreadBesidesTheShown = 1;
         },
         u"непрочитанных: 1"_s, true, 1, 2},
        {"read and closed",
         [&] {
             counts.unread = counts.unreadBesidesTheShown = 0;
             tray.SetReading(false);
         },
         QString(), false, 0, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        const QString titleBefore = title;
        const int toldBefore = titlesTold;
        step.change();
        const QString shownTitle = step.counts.isEmpty() ? u"Ульмора"_s : step.counts;
        // Told again and again within one pass, as by a tick with messages for several dialogs;
        // the title follows at once.
        tray.CountsChanged();
        // Checked before any event runs, so the title has to follow within the call itself; the
        // tooltip, icon and launcher are checked after the queued work is done.
        EXPECT_EQ(title, shownTitle);
        tray.CountsChanged();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(title, shownTitle);
        // The title is told only when it changes.
        EXPECT_EQ(titlesTold - toldBefore, title != titleBefore ? 1 : 0);
        // The expected tooltip has a line for the program, one for the counts if there are any,
        // and one for the wait while a request is there.
        QStringList tip{u"Ульмора"_s};
        if (!step.counts.isEmpty())
            tip << step.counts;
        if (!counts.requests.isEmpty())
            tip << u"ждёт меньше минуты"_s;
        EXPECT_EQ(icon->toolTip(), tip.join(u'\n'));
        EXPECT_EQ(drawn(icon->icon()) != plain, step.marked);
        // A missing count also reads as 0, so in the first step an empty map would pass at once;
        // asking for count-visible makes sure that a signal has come.
        ASSERT_TRUE(ProcessUntil([&] {
            return dock.properties.value(u"count"_s).toInt() == step.launcher &&
                   dock.properties.contains(u"count-visible"_s);
        }));
        EXPECT_EQ(dock.properties.value(u"count-visible"_s).toBool(), step.launcher > 0);
        EXPECT_EQ(alerts, step.alerts);
    }
}

// Notices go to the desktop's notification service, which the test provides.
class DesktopNotices : public WaitingVisitor {
protected:
    // The fake takes the name before the window is built, and the menu item is checked after the
    // base's SetUp, which turns desktop notices off. The case starts once the service has
    // answered, because until then notices do not go to the desktop.
    void SetUp() override {
        fake = std::make_unique<FakeNotifications>();
        ASSERT_TRUE(fake->registered);
        WaitingVisitor::SetUp();
        DesktopNoticesItem()->setChecked(true);
        ASSERT_TRUE(ProcessUntil([this] { return Desktop()->Answers(); }));
        ASSERT_TRUE(Tray()->NoticesGoToDesktop());
    }

    // Needs at least one call, so wait for it first. The reference may not outlive the next
    // Notify, which appends to the list; copy the call to compare it later.
    const FakeNotifications::Call& LastCall() const { return fake->calls.back(); }

    std::unique_ptr<FakeNotifications> fake;
};

TEST_F(DesktopNotices, ARequestIsACriticalNotificationThatTheReminderReplaces) {
    const int olga = Request("Ольга", "Где мой заказ?<br>Номер 42");
    ASSERT_TRUE(ProcessUntil([this] { return !fake->calls.isEmpty(); }));
    EXPECT_TRUE(notices.isEmpty()) << "no corner notice";
    EXPECT_EQ(rings, 1);
    ASSERT_EQ(fake->calls.size(), 1);
    const FakeNotifications::Call first = LastCall();
    EXPECT_EQ(first.appName, u"Ульмора"_s);
    EXPECT_EQ(first.appIcon, AppId);
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, NewMessages);
    // The name stands on the first line and the message on the second; the message is cut at its
    // line break, so the order number is left out.
    EXPECT_EQ(first.body, u"Ольга\nГде мой заказ?"_s);
    // Actions come in pairs, the key that ActionInvoked sends back and then the label the operator
    // reads.
    EXPECT_EQ(first.actions, (QStringList{u"default"_s, u"Открыть"_s, u"reply"_s, u"Ответить"_s,
                                          u"ignore"_s, u"Игнор"_s}));
    // In the specification urgency 2 is critical and 1 is normal.
    EXPECT_EQ(first.hints.value(u"urgency"_s).toInt(), 2);
    // The console rings by itself, as the count of rings shows, so the service is asked to stay
    // silent.
    EXPECT_TRUE(first.hints.value(u"suppress-sound"_s).toBool());
    EXPECT_EQ(first.hints.value(u"desktop-entry"_s).toString(), AppId);
    // Zero asks the service not to let the notification expire.
    EXPECT_EQ(first.expireTimeout, 0);

    PulseAt(30);
    ASSERT_TRUE(ProcessUntil([this] { return fake->calls.size() == 2; }));
    EXPECT_EQ(LastCall().replacesId, first.id) << "one notification per dialog";
    EXPECT_EQ(LastCall().summary, RequestNotice);
    EXPECT_EQ(LastCall().body, first.body);
    Settle();
    EXPECT_EQ(rings, 2);
    EXPECT_TRUE(notices.isEmpty());

    // The visitor writes again: the same notification, replaced.
    State().VisitorSays(olga, "Алло?");
    NextSecond();
    RunTick();
    ASSERT_TRUE(ProcessUntil([this] { return fake->calls.size() == 3; }));
    EXPECT_EQ(LastCall().replacesId, first.id);

    // Opening the dialog from the list withdraws it.
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(olga));
    ASSERT_TRUE(ProcessUntil([this] { return !fake->closed.isEmpty(); }));
    EXPECT_EQ(fake->closed, QList<uint>{first.id});
    EXPECT_TRUE(Desktop()->Keys().isEmpty());
}

TEST_F(DesktopNotices, ActionsDoWhatTheNoticeButtonsDo) {
    const struct {
        const char* action;
        bool opensTheDialog;
    } rows[] = {
        {"default", true},
        {"reply", true},
        {"ignore", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        // Hidden before each row, so a visible window afterwards can come only from the action.
        form->hide();
        // The fake's lists grow over the rows, so each row waits for growth beyond these sizes and
        // not for a fixed number.
        const qsizetype callsBefore = fake->calls.size();
        const qsizetype closedBefore = fake->closed.size();
        const int visitor = Request("Гость", "Здравствуйте");
        ASSERT_TRUE(ProcessUntil([&] { return fake->calls.size() > callsBefore; }));
        const uint id = LastCall().id;

        fake->Invoke(id, QString::fromLatin1(row.action));
        // Ignoring closes the notification as well; what differs is that the request goes on
        // waiting.
        ASSERT_TRUE(ProcessUntil([&] { return fake->closed.size() > closedBefore; }));
        EXPECT_EQ(fake->closed.back(), id);
        const DialogPanel* selected = form->findChild<DialogList*>()->SelectedPanel();
        // Compares the visitor and not just whether something is selected: in the "ignore" row a
        // dialog opened by an earlier row may still be.
        EXPECT_EQ(selected != nullptr && Tag(selected) == visitor, row.opensTheDialog);
        EXPECT_EQ(form->isVisible(), row.opensTheDialog);
        if (row.opensTheDialog)
            EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
                      DesignControl(form.get(), u"TabSheet4"_s));
        else
            EXPECT_TRUE(form->findChild<ChatTab*>()->Model()->WaitingRequestIds().contains(visitor))
                << "still waiting";
    }
}

TEST_F(DesktopNotices, ANoticeOfNoDialogAndAnOpenDialogAreNotCritical) {
    AddVisitor("Пётр");
    NextSecond();
    RunTick();
    ASSERT_TRUE(ProcessUntil([this] { return !fake->calls.isEmpty(); }));
    EXPECT_EQ(LastCall().summary, u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
    EXPECT_EQ(LastCall().body, QString());
    // Nobody waits for an answer here, so the urgency is normal.
    EXPECT_EQ(LastCall().hints.value(u"urgency"_s).toInt(), 1);

    const int olga = Request("Ольга", "Первый вопрос");
    const DialogPanel* olgaPanel = PanelOf(olga);
    ASSERT_NE(olgaPanel, nullptr);
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(olga));
    const int ivan = Request("Иван", "Вопрос Ивана");
    // Opening Ivan's dialog takes Olga's off the screen, so her next message belongs to an open
    // dialog that the operator is not looking at.
    form->findChild<ChatTab*>()->Panel14Click(PanelOf(ivan));
    const qsizetype before = fake->calls.size();
    State().VisitorSays(olga, "Второй вопрос");
    NextSecond();
    RunTick();
    ASSERT_TRUE(ProcessUntil([&] { return fake->calls.size() > before; }));
    EXPECT_EQ(LastCall().body, u"Ольга\nВторой вопрос"_s) << "an open dialog by its newest line";
    EXPECT_EQ(LastCall().hints.value(u"urgency"_s).toInt(), 1);
    // Leaves the time on screen to the service, unlike the 0 of a waiting request.
    EXPECT_EQ(LastCall().expireTimeout, -1);
}

TEST(DesktopNotificationsOnTheBus, EachKeyKeepsOneNotificationAlsoWhileACallIsOnItsWay) {
    FakeNotifications fake;
    ASSERT_TRUE(fake.registered);
    // Added before the client exists, so it is part of the client's first answer about
    // capabilities.
    fake.capabilities.append(u"body-markup"_s);
    DesktopNotifications desktop(DesktopSessionBus());
    ASSERT_TRUE(ProcessUntil([&] { return desktop.Checked(); }));
    ASSERT_TRUE(desktop.Answers());
    const auto summaries = [&fake] {
        QStringList told;
        for (const FakeNotifications::Call& call : fake.calls)
            told << call.summary;
        return told;
    };
    // Gives 0 for a summary that was not sent, which the fake does not hand out as an id.
    const auto idOf = [&fake](const QString& summary) {
        for (const FakeNotifications::Call& call : fake.calls) {
            if (call.summary == summary)
                return call.id;
        }
        return 0u;
    };

    // The service gives the id to replace only in its answer: what comes meanwhile waits, and
    // only the newest of it goes.
    desktop.Show(5, {u"A"_s, u"<b>Ольга</b>"_s, true});
    desktop.Show(5, {u"B"_s, QString(), true});
    desktop.Show(5, {u"C"_s, QString(), true});
    desktop.Show(6, {u"D"_s, QString(), false});
    ASSERT_TRUE(ProcessUntil([&] { return fake.calls.size() == 3; }));
    // A goes out at once and B and C wait for its id; D has another key and need not wait. When A
    // is answered with 1, C goes out replacing 1, and B, overtaken by C, is not sent at all.
    EXPECT_EQ(summaries(), (QStringList{u"A"_s, u"D"_s, u"C"_s}));
    EXPECT_EQ(fake.calls.at(0).body, u"&lt;b&gt;Ольга&lt;/b&gt;"_s) << "the service reads markup";
    EXPECT_EQ(fake.calls.at(2).replacesId, idOf(u"A"_s));
    EXPECT_EQ(fake.calls.at(1).replacesId, 0u);

    // Withdrawn while its call is on the way: closed as soon as its id is known.
    desktop.Show(7, {u"E"_s, QString(), true});
    desktop.Withdraw(7);
    desktop.Withdraw(5);
    ASSERT_TRUE(ProcessUntil([&] { return fake.closed.size() == 2; }));
    // Compared as sets, because the order of the two closings is not part of the rule.
    EXPECT_EQ(QSet<uint>(fake.closed.begin(), fake.closed.end()),
              (QSet<uint>{idOf(u"A"_s), idOf(u"E"_s)}));
    EXPECT_EQ(desktop.Keys(), QList<int32_t>{6});

    // Closed at the service (the operator's own click): the key is free again.
    fake.CloseNotification(idOf(u"D"_s));
    ASSERT_TRUE(ProcessUntil([&] { return desktop.Keys().isEmpty(); }));
    desktop.Show(6, {u"F"_s, QString(), false});
    // The calls so far are A, D, C, E and F. F has the key of D but replaces nothing, since D's id
    // ended with its closing.
    ASSERT_TRUE(ProcessUntil([&] { return fake.calls.size() == 5; }));
    EXPECT_EQ(fake.calls.back().replacesId, 0u);
}

TEST(DesktopNotificationsOnTheBus, AServiceThatLeavesOrComesLaterIsFollowed) {
    DesktopNotifications desktop(DesktopSessionBus());
    ASSERT_TRUE(ProcessUntil([&] { return desktop.Checked(); }));
    // Having checked is not the same as having a service: a negative result completes the check
    // too.
    EXPECT_FALSE(desktop.Answers());
    {
        // The block bounds the service's life: it comes while the client is already running and
        // leaves at the closing brace.
        FakeNotifications fake;
        ASSERT_TRUE(fake.registered);
        ASSERT_TRUE(ProcessUntil([&] { return desktop.Answers(); }));
        desktop.Show(5, {u"A"_s, QString(), true});
        ASSERT_TRUE(ProcessUntil([&] { return !fake.calls.isEmpty(); }));
    }
    ASSERT_TRUE(ProcessUntil([&] { return !desktop.Answers(); }));
    // The ids belonged to the service that left, so keeping the keys would make later calls
    // replace notifications unknown to its successor.
    EXPECT_TRUE(desktop.Keys().isEmpty());
}

TEST(DesktopNotificationsOnTheBus, AServiceThatTakesTheNameOverIsAskedAgainBeforeItIsTrusted) {
    const QString hostile =
        u"<a href=\"https://evil.example/\">Ольга</a><img src=\"file:///etc/passwd\">"_s;
    // Lets the second service take the name; the default would refuse it.
    FakeNotifications plain(FakeNotifications::Takes::FirstReplaceable);
    ASSERT_TRUE(plain.registered);
    DesktopNotifications desktop(DesktopSessionBus());
    ASSERT_TRUE(ProcessUntil([&] { return desktop.Answers(); }));
    desktop.Show(5, {u"A"_s, hostile, true});
    ASSERT_TRUE(ProcessUntil([&] { return plain.calls.size() == 1; }));
    EXPECT_EQ(plain.calls.at(0).body, hostile)
        << "a service that shows plain text gets it as it is";

    // A server that reads markup takes the name straight over: no moment without an owner.
    QSignalSpy checked(&desktop, &DesktopNotifications::checked);
    FakeNotifications markup(FakeNotifications::Takes::Over,
                             {u"actions"_s, u"body"_s, u"body-markup"_s});
    ASSERT_TRUE(markup.registered);
    // The change of owner is reported first with false, then with true once the new owner has told
    // its capabilities. The spy was made after the first service had answered, so it holds just
    // these two.
    ASSERT_TRUE(ProcessUntil([&] { return checked.size() == 2; }));
    EXPECT_FALSE(checked.at(0).at(0).toBool()) << "the corner serves until the new one answers";
    EXPECT_TRUE(checked.at(1).at(0).toBool());
    EXPECT_TRUE(desktop.Keys().isEmpty()) << "the old server's notifications are not the new one's";

    desktop.Show(5, {u"B"_s, hostile, true});
    ASSERT_TRUE(ProcessUntil([&] { return markup.calls.size() == 1; }));
    // The same text as before now goes out escaped, because the new service says that it reads
    // markup.
    EXPECT_EQ(markup.calls.at(0).body, hostile.toHtmlEscaped());
    // The key was used with the old service, but its id means nothing to the new one, so the call
    // starts afresh.
    EXPECT_EQ(markup.calls.at(0).replacesId, 0u);
    EXPECT_EQ(plain.calls.size(), 1);
}

TEST(DesktopNotificationsOnTheBus, ABodyIsEscapedWhileTheServiceHasNotSaidWhatItReads) {
    FakeNotifications plain;
    ASSERT_TRUE(plain.registered);
    DesktopNotifications desktop(DesktopSessionBus());
    // Shown before the answer to the question about what it reads has come back.
    desktop.Show(5, {u"A"_s, u"<b>Ольга</b>"_s, true});
    ASSERT_TRUE(ProcessUntil([&] { return plain.calls.size() == 1; }));
    // The fake does not offer body-markup, and the text is escaped all the same: until the
    // capabilities are known, the client treats the service as one that reads markup. Once they
    // are known, such a service gets the text unchanged, as the case above shows.
    EXPECT_EQ(plain.calls.at(0).body, u"&lt;b&gt;Ольга&lt;/b&gt;"_s);
}

// The same session bus without a notification service.
class NoNotificationService : public WaitingVisitor {};

TEST_F(NoNotificationService, TheCornerNoticeServes) {
    // Turning the setting on is not enough: the tray sends notices to the desktop only while a
    // service answers, so both the request and its reminder stay in the corner.
    DesktopNoticesItem()->setChecked(true);
    ASSERT_TRUE(ProcessUntil([this] { return Desktop()->Checked(); }));
    EXPECT_FALSE(Desktop()->Answers());
    EXPECT_FALSE(Tray()->NoticesGoToDesktop());

    Request("Ольга", "Где мой заказ?");
    EXPECT_TRUE(notices.contains(NewMessages));
    notices.clear();
    PulseAt(30);
    EXPECT_EQ(notices, QStringList{RequestNotice});
}

} // namespace

#include "AttentionTest.moc"
