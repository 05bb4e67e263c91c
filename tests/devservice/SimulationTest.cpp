/*
 * Runs the Simulation against a real ServiceState and judges the simulated visitors by what the
 * state then shows. SimulatedRun joins the two on one manual clock, adds an operator who answers,
 * and collects what she saw for the tests to check. Other tests step the simulation directly;
 * where they leave the clock still, arrivals are measured in steps, four to a simulated second.
 * The random seed is fixed in every test, so the limits are checked against the same runs each
 * time.
 */
#include "Demo.h"

#include "ServiceState.h"
#include "Simulation.h"
#include "SitePages.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace devservice;
using namespace std::chrono;

namespace {

constexpr const char* AnnaLogin = "anna@ulmora.example";
constexpr int Daria = 5;  // "Не в сети" in the demo data
constexpr int Zhanna = 7; // serves every demo site

// A simulation on a fresh state with a clock that moves only with its steps, and Anna at her
// console: each second she reads her update, answers every chat request and every new message.
class SimulatedRun {
public:
    // The last option is the hourly rate of chat requests; without a value there is no limit on
    // it.
    SimulatedRun(std::uint32_t seed, int visitors)
        : simulation(Demo(), {seed, visitors, std::nullopt}) {
        // Signing in marks Anna as having a console, so the simulation leaves her presence alone.
        EXPECT_NE(state.SignIn(AnnaLogin, DemoPassword).cookie, "0");
    }

    // Steps for that many seconds of simulated time.
    void Run(int seconds) {
        for (int second = 0; second < seconds; ++second) {
            // Four steps make one second. The clock starts on a whole second, so Anna polls
            // exactly when a second has just ended and gets all that was sent in it.
            for (int i = 0; i < 4; ++i) {
                simulation.Step(state);
                clock.Advance(Simulation::StepInterval);
            }
            // Comes before Observe, which looks at the dialogs held after this poll.
            AnnaAnswers();
            Observe();
        }
    }

    // What a run did and where it ended, as text: equal texts are equal runs.
    std::string Digest() {
        // Joins the transcript with the final rows, presences and chats, so runs that differ only
        // in something Anna did not see still differ here. Its Update calls take delivery of
        // waiting requests for every operator, so it belongs after the run.
        std::string digest = transcript;
        for (const int op : state.OperatorIds()) {
            const UpdateView update = state.Update(op, {});
            for (const VisitorView& v : update.users)
                digest += v.id + "|" + v.name + "|" + v.phone + "|" + v.ip + "|" + v.refferer +
                          "|" + v.urlsite + "|" + v.watch + "|" + v.onsitetime + "|" + v.pageviews +
                          "|" + v.visits + "|" + v.dialogscnt + "|" + v.opname + "|" +
                          v.lastmsgtime + "|" + v.lastvisittime + "\n";
            for (const OperatorView& o : update.ops)
                digest += o.id + o.status + "\n";
        }
        for (const int id : state.VisitorIds())
            for (const MessageView& message : state.VisitorChat(id).messages)
                digest += message.dtime + (message.toop ? ">" : "<") + message.msg + "\n";
        return digest;
    }

    ManualClock clock{TestStart()};
    ServiceState state{Demo(), clock.AsClock()};
    Simulation simulation;
    std::string transcript;

    // What the run showed.
    std::set<int> seen;                             // every visitor id ever listed
    std::map<int, std::string> firstMessages;       // of the chat requests Anna got
    std::map<int, std::vector<Seconds>> answeredAt; // when Anna wrote to a visitor
    std::vector<seconds> replyDelays;               // from Anna's message to the visitor's reply
    std::set<int> typedBeforeWriting;               // visitors seen typing in a dialog
    std::map<int, int> presenceChanges;             // per operator
    size_t mostVisitors = 0;
    bool browsed = false;

private:
    Seconds Now() const { return floor<seconds>(clock.Now()); }

    void Answer(int visitor) {
        state.OperatorSays(Anna, visitor, "Здравствуйте! Сейчас подскажу.");
        // Kept in whole seconds like the times of messages, so the two can be subtracted.
        answeredAt[visitor].push_back(Now());
        transcript += "answer " + std::to_string(visitor) + "\n";
    }

    void AnnaAnswers() {
        std::vector<DialogTime> named;
        for (const auto& [id, time] : held)
            named.push_back({id, time});
        const UpdateView update = state.Update(Anna, named);
        for (const DialogView& request : update.requestdialogs) {
            const int id = std::stoi(request.visitor.id);
            firstMessages[id] = request.msgs.empty() ? "" : request.msgs.front().msg;
            // The time held must follow each delivery: the next poll names it, and an older one
            // would bring the same messages again.
            held[id] = ParseServiceTime(request.visitor.lastmsgtime);
            transcript += "request " + request.visitor.id + " " + firstMessages[id] + "\n";
            // Answering takes the dialog for Anna, so the visitor's next messages come to her in
            // dialogs.
            Answer(id);
        }
        for (const DialogView& dialog : update.dialogs) {
            const int id = std::stoi(dialog.visitor.id);
            held[id] = ParseServiceTime(dialog.visitor.lastmsgtime);
            for (const MessageView& message : dialog.msgs) {
                transcript += "reply " + dialog.visitor.id + " " + message.msg + "\n";
                // Must run before Anna answers below, so that the last entry is the message the
                // visitor replied to and not her next one.
                if (!answeredAt[id].empty())
                    replyDelays.push_back(*ParseServiceTime(message.dtime) - answeredAt[id].back());
            }
            Answer(id);
        }
        std::set<std::string> present;
        for (const VisitorView& row : update.users) {
            present.insert(row.id);
            seen.insert(std::stoi(row.id));
            browsed = browsed || std::stoi(row.pageviews) > 1;
        }
        // Visitors who left are no longer in the rows. Their dialogs are dropped so that later
        // polls do not name them.
        std::erase_if(held, [&](const auto& entry) {
            return !present.contains(std::to_string(entry.first));
        });
        for (const OperatorView& op : update.ops) {
            const int id = std::stoi(op.id);
            // The first status seen is only recorded, since there is nothing to compare it with.
            // Without the check for an entry, the empty default would count as a change.
            if (statuses.contains(id) && statuses[id] != op.status)
                presenceChanges[id] += 1;
            statuses[id] = op.status;
        }
    }

    // Samples once a second, so typing that begins and ends between two samples goes unseen. The
    // test on these visitors therefore asks for only half of them.
    void Observe() {
        mostVisitors = std::max(mostVisitors, state.VisitorIds().size());
        for (const auto& [id, time] : held)
            if (state.VisitorTypingFor(Anna, id).usrtyping == "1")
                typedBeforeWriting.insert(id);
    }

    std::map<int, std::optional<Seconds>> held; // Anna's dialogs, newest message time held
    std::map<int, std::string> statuses;
};

TEST(Simulation, TheSameSeedGivesTheSameRunAndAnotherSeedAnother) {
    SimulatedRun first(7, 40);
    SimulatedRun second(7, 40);
    SimulatedRun other(8, 40);
    for (SimulatedRun* run : {&first, &second, &other})
        run->Run(600);
    const std::string digest = first.Digest();
    EXPECT_GT(first.firstMessages.size(), 5u) << "the run is too quiet to tell runs apart";
    // Compared inside EXPECT_TRUE, so a failure does not print two whole digests.
    EXPECT_TRUE(digest == second.Digest()) << "the same seed must give the same run";
    EXPECT_FALSE(digest == other.Digest());
}

TEST(Simulation, VisitorsComeBrowseAskAnswerAndLeave) {
    SimulatedRun run(SimulationOptions::DefaultSeed, 30);
    run.Run(900);

    // Equality checks both sides: the crowd reaches the number asked for and does not go above it
    // at any sampled second.
    EXPECT_EQ(run.mostVisitors, 30u);
    EXPECT_GT(run.seen.size(), 60u) << "visitors leave and others come";
    EXPECT_EQ(run.state.VisitorIds().size(), run.simulation.VisitorCount())
        << "a visitor who left is gone from the state";
    EXPECT_TRUE(run.browsed);

    // Chat requests come with a first message of the site's questions.
    ASSERT_GT(run.firstMessages.size(), 5u);
    std::set<std::string> questions;
    // The theme is chosen by the position of the site in the demo data, not by its id.
    for (size_t site = 0; site < Demo().sites.size(); ++site)
        for (const std::string& question : ThemeOfSite(site).questions)
            questions.insert(question);
    for (const auto& [visitor, message] : run.firstMessages)
        EXPECT_TRUE(questions.contains(message)) << visitor << ": " << message;

    // They answer Anna after typing for a while.
    ASSERT_GT(run.replyDelays.size(), 5u);
    // Anna writes exactly on a second boundary and the reply's time is cut to its second, so a
    // delay of 2 means at least two full seconds.
    for (const seconds delay : run.replyDelays)
        EXPECT_GE(delay, seconds(2)) << "a reply is typed, not sent at once";
    EXPECT_GE(run.typedBeforeWriting.size(), run.firstMessages.size() / 2);
}

TEST(Simulation, OnlyOperatorsWithoutAConsoleChangePresence) {
    SimulatedRun run(11, 10);
    run.Run(1200);
    // Reading an operator without an entry gives 0, which is the right count for one who did not
    // change.
    EXPECT_EQ(run.presenceChanges[Anna], 0) << "Anna is signed in and decides for herself";
    EXPECT_EQ(run.presenceChanges[Daria], 0) << "an operator who is off stays off";
    int others = 0;
    for (const int op : {int(Boris), int(Vera), int(Grigory), int(Egor), Zhanna})
        others += run.presenceChanges[op];
    EXPECT_GE(others, 10);
    for (const OperatorPresence& op : run.state.Presences()) {
        if (op.id != Daria) {
            EXPECT_TRUE(op.status == "В сети" || op.status == "Отошёл") << op.status;
        }
    }
}

// The clock stays at the start; only steps count. Sixty steps are 15 seconds, and the second loop
// goes on from there up to 480, which is two minutes. The last 40 steps check that a full crowd
// does not grow further.
TEST(Simulation, ThousandsArriveWithinSeconds) {
    ManualClock clock{TestStart()};
    ServiceState state(Demo(), clock.AsClock());
    Simulation simulation(Demo(), {SimulationOptions::DefaultSeed, 2000, std::nullopt});
    int steps = 0;
    for (; steps < 60; ++steps)
        simulation.Step(state);
    EXPECT_GE(state.VisitorIds().size(), 1990u) << "after 15 seconds";
    for (; steps < 480 && state.VisitorIds().size() < 2000; ++steps)
        simulation.Step(state);
    EXPECT_EQ(state.VisitorIds().size(), 2000u) << "within two minutes";
    for (int i = 0; i < 40; ++i)
        simulation.Step(state);
    EXPECT_LE(state.VisitorIds().size(), 2000u) << "never more than asked for";
}

TEST(Simulation, RemovedSitesGetNoMoreVisitors) {
    ManualClock clock{TestStart()};
    ServiceState state(Demo(), clock.AsClock());
    Simulation simulation(Demo(), {3, 60, std::nullopt});
    for (int i = 0; i < 40; ++i)
        simulation.Step(state);
    // Zhanna serves every demo site, so she may remove them all. Removing a site also takes its
    // visitors out of the state, and the simulation has to notice that and replace them elsewhere.
    ASSERT_TRUE(state.DeleteSite(Zhanna, Shop));
    ASSERT_TRUE(state.DeleteSite(Zhanna, Travel));
    for (int i = 0; i < 400; ++i)
        simulation.Step(state);
    const UpdateView update = state.Update(Zhanna, {});
    // The aim is still 60; the lower limit allows for visitors who have left and are not yet
    // replaced.
    EXPECT_GE(update.users.size(), 50u) << "the missing visitors came to the site that is left";
    for (const VisitorView& row : update.users)
        EXPECT_EQ(row.urlsite, "clinic.example.net");

    ASSERT_TRUE(state.DeleteSite(Zhanna, Clinic));
    for (int i = 0; i < 40; ++i)
        simulation.Step(state); // nowhere to arrive: the steps still end
    // With the last site gone, the state and the simulation's own count must both drop to zero.
    EXPECT_TRUE(state.VisitorIds().empty());
    EXPECT_EQ(simulation.VisitorCount(), 0u);
}

TEST(Simulation, AChatRequestRateHoldsWhateverTheCrowd) {
    // The chat requests that reach Zhanna, who serves every site, in 20 minutes of simulated
    // time; nobody answers them.
    const auto requestsIn20Minutes = [](int visitors, std::optional<int> perHour) {
        ManualClock clock{TestStart()};
        ServiceState state(Demo(), clock.AsClock());
        Simulation simulation(Demo(), {SimulationOptions::DefaultSeed, visitors, perHour});
        // Holds ids, so a visitor who asks twice counts once.
        std::set<std::string> asked;
        for (int second = 0; second < 20 * 60; ++second) {
            for (int i = 0; i < 4; ++i) {
                simulation.Step(state);
                clock.Advance(Simulation::StepInterval);
            }
            for (const DialogView& request : state.Update(Zhanna, {}).requestdialogs)
                asked.insert(request.visitor.id);
        }
        return int(asked.size());
    };
    const int unlimited = requestsIn20Minutes(200, std::nullopt);
    EXPECT_GT(unlimited, 150) << "three in ten of about a thousand newcomers";
    // 60 an hour is 20 in 20 minutes, with 200 visitors as with 400.
    for (const int visitors : {200, 400}) {
        SCOPED_TRACE(visitors);
        const int limited = requestsIn20Minutes(visitors, 60);
        EXPECT_GE(limited, 15);
        EXPECT_LE(limited, 25);
    }
    // A rate of 0 means no requests at all, unlike a missing rate, which means no limit.
    EXPECT_EQ(requestsIn20Minutes(200, 0), 0);
}

} // namespace
