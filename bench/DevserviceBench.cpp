#include "DemoData.h"
#include "DevService.h"
#include "ServiceState.h"
#include "Simulation.h"

#include "service/Endpoints.h"
#include "service/ServiceClient.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace devservice;
using namespace std::chrono;

namespace {

constexpr int Visitors = 2000;
constexpr int Requests = 200; // visitors who asked for a chat
constexpr int Dialogs = 50;   // of them, the ones the operator answers and names in each update

// One update of the console (its own request code, its connection kept) against the service
// holding 2000 visitors on the operator's sites, chat requests and dialogs with new messages.
void UpdateWithManyVisitors(benchmark::State& bench) {
    DemoSignIn signIn;
    const DemoData data = LoadDemoData(DefaultDemoDataFile(), &signIn);
    QTemporaryDir dataDir;
    ManualClock clock(floor<seconds>(system_clock::now()));
    DevService service(data, {"127.0.0.1", 0, dataDir.path().toStdString()}, clock.AsClock());
    service.Start();
    qputenv("ULMORA_SERVICE_BASE", QByteArray::fromStdString(service.BaseUrl()));
    qputenv("ULMORA_CA_FILE", QByteArray::fromStdString(service.CaFile().string()));

    ServiceState& state = service.State();
    const SignInView op = state.SignIn(signIn.login, signIn.password);
    const int operatorId = std::stoi(op.id);
    std::vector<int> ids;
    for (int i = 0; i < Visitors; ++i) {
        const int site = std::stoi(op.sites[size_t(i) % op.sites.size()].id);
        ids.push_back(state.AddVisitor(
            {site, i % 3 ? "" : "Посетитель " + std::to_string(i), "", "", "",
             "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
             "https://search.example/?q=" + std::to_string(i),
             "https://" + op.sites[0].site + "/page/" + std::to_string(i), 1 + i % 5}));
    }
    for (int i = 0; i < Requests; ++i)
        state.RequestChat(ids[size_t(i)],
                          "Здравствуйте, у меня вопрос по заказу №" + std::to_string(i));
    clock.Advance(seconds(1));
    QList<DialogMessageTime> named;
    for (int i = 0; i < Dialogs; ++i) {
        state.OperatorSays(operatorId, ids[size_t(i)], "Добрый день! Слушаю вас.");
        state.VisitorSays(ids[size_t(i)], "Заказ не пришёл, что делать?");
        named.append({ids[size_t(i)], QString()}); // as held before any message arrived
    }
    clock.Advance(seconds(1));
    const QString usersMsgTime = UsersMsgTimeText(named);

    const QString CookieValue = QString::fromStdString(op.cookie);
    ServiceClient client;
    qsizetype replySize =
        PostUpdate(client, CookieValue, usersMsgTime).Text().size(); // takes the chat requests
    for (auto _ : bench) {
        const QString reply = PostUpdate(client, CookieValue, usersMsgTime).Text();
        replySize = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    bench.counters["reply_chars"] = double(replySize);
    service.Stop();
}

// The load run: the simulation itself brings 2000 visitors (as --simulate --visitors 2000 does)
// and keeps them living while one update of the console is timed, for the operator who serves
// every site and so sees all of them.
void UpdateUnderSimulatedLoad(benchmark::State& bench) {
    DemoSignIn signIn;
    const DemoData data = LoadDemoData(DefaultDemoDataFile(), &signIn);
    const DemoOperator& busiest =
        *std::max_element(data.operators.begin(), data.operators.end(),
                          [](const DemoOperator& a, const DemoOperator& b) {
                              return a.sites.size() < b.sites.size();
                          });
    QTemporaryDir dataDir;
    // The service's time moves with the simulation's steps, so the setup needs no waiting.
    auto clock = std::make_shared<ManualClock>(floor<seconds>(system_clock::now()));
    DevService service(data, {"127.0.0.1", 0, dataDir.path().toStdString()}, clock->AsClock());
    auto simulation =
        std::make_shared<Simulation>(data, SimulationOptions{2024, Visitors, std::nullopt});
    ServiceState& state = service.State();
    auto step = [clock, simulation](ServiceState& stepped) {
        simulation->Step(stepped);
        clock->Advance(Simulation::StepInterval);
    };
    const SignInView op = state.SignIn(busiest.email, signIn.password);
    const int operatorId = std::stoi(op.id);

    // Arrivals as the ticks would bring them, without waiting for the ticks.
    for (int i = 0; i < 4000 && simulation->VisitorCount() < size_t(Visitors); ++i)
        step(state);
    for (int i = 0; i < 120; ++i) // half a minute: chat requests come in
        step(state);
    // The operator takes the chat requests so far and answers some; the visitors reply.
    QList<DialogMessageTime> named;
    for (const DialogView& request : state.Update(operatorId, {}).requestdialogs) {
        if (named.size() == Dialogs)
            break;
        const int id = std::stoi(request.visitor.id);
        state.OperatorSays(operatorId, id, "Добрый день! Слушаю вас.");
        named.append({id, QString()}); // as held before any message arrived
    }
    for (int i = 0; i < 40; ++i)
        step(state);

    service.SetTickHook(Simulation::StepInterval, step);
    service.Start();
    qputenv("ULMORA_SERVICE_BASE", QByteArray::fromStdString(service.BaseUrl()));
    qputenv("ULMORA_CA_FILE", QByteArray::fromStdString(service.CaFile().string()));
    const QString CookieValue = QString::fromStdString(op.cookie);
    const QString usersMsgTime = UsersMsgTimeText(named);
    ServiceClient client;
    qsizetype replySize = PostUpdate(client, CookieValue, usersMsgTime).Text().size();
    for (auto _ : bench) {
        const QString reply = PostUpdate(client, CookieValue, usersMsgTime).Text();
        replySize = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    bench.counters["visitors"] = double(state.VisitorIds().size());
    bench.counters["dialogs_named"] = double(named.size());
    bench.counters["reply_chars"] = double(replySize);
    service.Stop();
}

} // namespace

BENCHMARK(UpdateWithManyVisitors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UpdateUnderSimulatedLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
