// The user's idle time from the desktop's sources, the console's own input, and the screen lock,
// against stand-ins of GNOME's idle monitor, logind and a screen saver on a private bus.
#include "platform/IdleTime.h"
#include "platform/ScreenLock.h"

#include "ProcessUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono;
using namespace Qt::StringLiterals;
using platform::IdleSource;
using State = platform::IdleSource::State;

namespace {

// A clock that moves only when told.
struct FakeClock {
    // Starts well above zero, so a time point left at its default would show up as a large idle
    // time.
    steady_clock::time_point now{seconds(1000)};
    // The returned function keeps a pointer to this object, so the FakeClock must outlive whatever
    // holds the function and must not be moved.
    platform::SteadyClock AsClock() {
        return [this] { return now; };
    }
};

// Says what it is told, the last answer again and again; counts the questions.
class FakeSource : public IdleSource {
public:
    // The count is kept by reference because the source itself is handed over to IdleTime; the
    // test can still read it afterwards.
    FakeSource(std::vector<Answer> script, int& asks)
        : script(std::move(script))
        , asks(asks) {}
    Answer Ask() override {
        ++asks;
        // Stops at the last entry: {NotYet, 300 ms} gives NotYet, then 300 ms for every later
        // question. The script needs at least one answer, as at() throws on an empty one.
        const Answer answer = script.at(std::min<size_t>(next, script.size() - 1));
        ++next;
        return answer;
    }
    QString Name() const override { return u"fake"_s; }

private:
    std::vector<Answer> script;
    int& asks;
    size_t next = 0;
};

constexpr IdleSource::Answer NotYet{State::NotYet};
constexpr IdleSource::Answer Failed{State::Failed};
constexpr IdleSource::Answer Idle(milliseconds idle) {
    return {State::Answers, idle};
}

TEST(IdleTime, TheFirstDesktopSourceThatAnswersCountsUnlessTheConsoleSawInputLater) {
    struct Case {
        const char* what;
        std::vector<std::vector<IdleSource::Answer>> sources;
        // The console's own input this long ago.
        milliseconds own;
        // Two readings in a row, and how often each source was asked in all.
        milliseconds first;
        // Differs from the first only where a source changes its answer or is dropped, as the
        // clock stands still between the two readings.
        milliseconds second;
        std::vector<int> asks;
    };
    const Case cases[] = {
        {"the first answers", {{Idle(5000ms)}, {Idle(100ms)}}, 60s, 5000ms, 5000ms, {2, 0}},
        {"the console's own input is later", {{Idle(9000ms)}}, 2s, 2000ms, 2000ms, {2}},
        {"no answer yet: the next one, and the first again next time",
         {{NotYet, Idle(300ms)}, {Idle(700ms)}},
         60s,
         700ms,
         300ms,
         {2, 1}},
        {"a failure drops the source for good",
         {{Failed, Idle(10ms)}, {Idle(4000ms), Idle(4100ms)}},
         60s,
         4000ms,
         4100ms,
         {1, 2}},
        {"none answers: the console's own", {{Failed}, {NotYet}}, 42s, 42000ms, 42000ms, {1, 2}},
        {"no desktop source", {}, 7s, 7000ms, 7000ms, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        // Sized before the sources are made, since each keeps a reference to its element and
        // growing the vector would leave those dangling.
        std::vector<int> asks(c.sources.size(), 0);
        std::vector<std::unique_ptr<IdleSource>> sources;
        for (size_t i = 0; i < c.sources.size(); ++i)
            sources.push_back(std::make_unique<FakeSource>(c.sources[i], asks[i]));
        // Built before the clock moves, so the console's own input counts from this moment. The
        // cursor stays at one point and adds no input of its own.
        platform::IdleTime idle(
            std::move(sources), [] { return QPoint(5, 5); }, clock.AsClock());
        clock.now += c.own;
        // The smaller of the two idle times wins: with 9000 ms from the desktop and 2 s since the
        // console's input, the result is 2000 ms.
        EXPECT_EQ(idle.Idle(), c.first);
        EXPECT_EQ(idle.Idle(), c.second);
        // Shows the order of asking. A source after one that answered is not asked, so the first
        // row ends with {2, 0}; a failed one is not asked again, while one with no answer yet is,
        // hence {1, 2}.
        EXPECT_EQ(asks, c.asks);
    }
}

TEST(IdleTime, TheConsolesOwnKeysPointerAndCursorCountAsInput) {
    FakeClock clock;
    QPoint cursor(10, 10);
    platform::IdleTime idle(
        {}, [&cursor] { return cursor; }, clock.AsClock());
    QWidget window;
    window.resize(200, 100);
    window.show();
    // Reads a full minute before the input and the new value after it. The first reading also
    // proves that the previous call's input was counted at its own time, so the calls build on
    // each other and their order matters.
    const auto inputAfterAMinute = [&](const std::function<void()>& input) {
        clock.now += 60s;
        EXPECT_EQ(idle.Idle(), 60000ms);
        input();
        return idle.Idle();
    };
    // The cursor function still returns (10, 10) for this and the next two inputs, so they can be
    // noticed only through the window's events.
    EXPECT_EQ(inputAfterAMinute([&] { QTest::keyClick(&window, Qt::Key_A); }), 0ms) << "key";
    EXPECT_EQ(inputAfterAMinute([&] { QTest::mouseClick(&window, Qt::LeftButton); }), 0ms)
        << "button";
    EXPECT_EQ(inputAfterAMinute([&] { QTest::mouseMove(&window, QPoint(50, 50)); }), 0ms) << "move";
    // No event reaches the window here; the changed position is found when Idle() compares it.
    EXPECT_EQ(inputAfterAMinute([&] { cursor = QPoint(11, 10); }), 0ms)
        << "the cursor moved over another window";
    // The cursor stays at (11, 10), so a position once seen does not count as movement again.
    EXPECT_EQ(inputAfterAMinute([] {}), 60000ms) << "no input";
}

TEST(IdleTime, IdleNotificationsCountFromTheTimeout) {
    // The timeout is the span without input after which the notification comes, so idle time is
    // already 181 s when Idled is called.
    platform::IdleNotifications notifications(181s);
    const steady_clock::time_point start{seconds(50)};
    EXPECT_EQ(notifications.Idle(start), 0ms) << "active until told otherwise";
    notifications.Idled(start);
    EXPECT_EQ(notifications.Idle(start), 181000ms);
    // 181 s of timeout plus 2.5 s since the notification.
    EXPECT_EQ(notifications.Idle(start + 2500ms), 183500ms);
    notifications.Resumed();
    EXPECT_EQ(notifications.Idle(start + 3s), 0ms);
}

// The first argument is the Wayland display, the second the session type; one of them suffices.
TEST(IdleTime, AWaylandSessionIsToldByItsDisplayOrItsType) {
    EXPECT_TRUE(platform::WaylandSession("wayland-0", ""));
    EXPECT_TRUE(platform::WaylandSession("", "wayland"));
    EXPECT_FALSE(platform::WaylandSession("", "x11"));
    EXPECT_FALSE(platform::WaylandSession("", ""));
}

// GNOME's idle monitor as the desktop serves it.
class IdleMonitorStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    quint64 idle = 0;
    int asked = 0;

public Q_SLOTS:
    quint64 GetIdletime() {
        ++asked;
        return idle;
    }
};

// A connection of the stand-ins' own, so that the code under test calls them over the bus.
QDBusConnection StandInBus(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

TEST(MutterIdle, TheNewestAnswerCountsAgedByTheTimeSinceItCame) {
    QDBusConnection standIns = StandInBus(u"mutter"_s);
    IdleMonitorStandIn monitor;
    monitor.idle = 4321;
    ASSERT_TRUE(standIns.registerObject(u"/org/gnome/Mutter/IdleMonitor/Core"_s, &monitor,
                                        QDBusConnection::ExportAllSlots));
    // Claimed after the object is registered, so that a caller who finds the name also finds the
    // monitor behind it.
    ASSERT_TRUE(standIns.registerService(u"org.gnome.Mutter.IdleMonitor"_s));

    FakeClock clock;
    const auto source = platform::MutterIdleSource(QDBusConnection::sessionBus(), clock.AsClock());
    // The call goes out over the bus and its reply can arrive only once events are processed.
    EXPECT_EQ(source->Ask().state, State::NotYet) << "the question is not waited for";
    ASSERT_TRUE(ProcessUntil([&] { return source->Ask().state == State::Answers; }));
    EXPECT_EQ(source->Ask().idle, 4321ms);
    // The clock alone moves, so the last answer is aged: 4321 ms + 2000 ms = 6321 ms.
    clock.now += 2s;
    EXPECT_EQ(source->Ask().idle, 6321ms);

    monitor.idle = 10;
    // An exact match is possible because the clock stands still: the new answer has an age of zero
    // when it arrives.
    ASSERT_TRUE(ProcessUntil([&] { return source->Ask().idle == 10ms; }));
    // ProcessUntil may call Ask many times while a reply is under way; those calls must not each
    // send a question.
    EXPECT_LT(monitor.asked, 1000) << "one question at a time";
    // The name has to be gone for the next test, which expects that nobody answers to it.
    standIns.unregisterService(u"org.gnome.Mutter.IdleMonitor"_s);
    QDBusConnection::disconnectFromBus(u"mutter"_s);
}

TEST(MutterIdle, FailsWhereNoMonitorIsOnTheBus) {
    FakeClock clock;
    const auto source = platform::MutterIdleSource(QDBusConnection::sessionBus(), clock.AsClock());
    EXPECT_EQ(source->Ask().state, State::NotYet);
    // The missing service is learned from the error reply, so this too takes a turn of the event
    // loop.
    EXPECT_TRUE(ProcessUntil([&] { return source->Ask().state == State::Failed; }));
}

} // namespace

#include "IdleTimeTest.moc"
