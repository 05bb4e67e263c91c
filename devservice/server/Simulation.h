#pragma once

#include "DemoData.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace devservice {

class ServiceState;

struct SimulationOptions {
    static constexpr std::uint32_t DefaultSeed = 20240301;
    static constexpr int DefaultVisitors = 25;

    std::uint32_t seed = DefaultSeed;
    int visitors = DefaultVisitors; // how many visitors it keeps on the sites
    // Chat requests an hour over all sites, spread evenly over the newcomers; none: three in
    // ten newcomers ask, thousands an hour with thousands of visitors, which no operator serves.
    std::optional<int> chatRequestsPerHour;
};

// Life on the demo sites: visitors arrive, browse, some ask for a chat, type, answer the
// operators' messages with short replies and leave; operators nobody signed in as come and go.
//
// It keeps its own time, StepInterval per step, so what it does depends only on the seed, the
// number of steps and what others did to the state in between, not on when the steps ran:
// the same seed and the same steps on two fresh states with the same clock give the same state.
// One thread at a time calls Step.
class Simulation {
public:
    static constexpr std::chrono::milliseconds StepInterval{250};

    Simulation(const DemoData& data, SimulationOptions options);

    void Step(ServiceState& state);

    // The simulation's visitors still on the sites.
    size_t VisitorCount() const { return visitors.size(); }

private:
    using Time = std::chrono::milliseconds; // since the first step

    struct Visitor {
        int id = 0;
        size_t site = 0; // in the account's list
        Time leaveAt{};
        Time nextPage{};
        std::optional<Time> askAt;
        // A message on its way: typed from typeAt, sent at sendAt.
        std::string pending;
        bool asking = false; // the message asks for a chat
        Time typeAt{};
        Time sendAt{};
        bool typing = false;
        bool inChat = false;
        size_t answered = 0; // the operator's messages of the dialog it has answered
        int repliesLeft = 0; // the last one says goodbye
        bool gone = false;
    };

    void ChangePresences(ServiceState& state);
    void Live(ServiceState& state, Visitor& visitor);
    void WatchChat(ServiceState& state, Visitor& visitor);
    void Leave(ServiceState& state, Visitor& visitor);
    void Arrive(ServiceState& state);
    void ArriveOne(ServiceState& state);

    int Between(int low, int high); // both included
    Time SecondsBetween(int low, int high);
    bool Chance(double probability);
    const std::string& Pick(const std::vector<std::string>& texts);

    std::vector<DemoSite> sites;
    SimulationOptions options;
    std::mt19937 random;
    std::set<size_t> closedSites; // removed by an operator: nobody arrives there any more
    std::vector<Visitor> visitors;
    long long steps = 0;
    Time now{};
    Time nextRequestDue{}; // with a request rate: the next newcomer from then on asks
};

} // namespace devservice
