#include "Simulation.h"

#include "ServiceState.h"
#include "SitePages.h"

#include <algorithm>

namespace devservice {
namespace {

using namespace std::chrono;

constexpr std::string_view Online = "В сети";
constexpr std::string_view Away = "Отошёл";

// An operator nobody signed in as changes presence about every two minutes.
constexpr double PresenceChangePerStep = 0.25 / 120;
// Visitors outside a chat look at it every few steps: an operator may start one with them.
constexpr long long ChatWatchSteps = 4;
// An eighth of the missing visitors arrive at once, so thousands are there within seconds; the
// last few come one by one.
constexpr int ArrivalDivisor = 8;
constexpr double LateArrivalPerStep = 1.0 / 40;

const std::vector<std::string> Names = {"Иван",
                                        "Мария",
                                        "Алексей Смирнов",
                                        "Ольга",
                                        "Дмитрий",
                                        "Ксения",
                                        "Сергей Иванов",
                                        "Анастасия",
                                        "Николай",
                                        "Татьяна Кузнецова",
                                        "Павел",
                                        "Юлия",
                                        "Михаил Попов",
                                        "Елена",
                                        "Андрей",
                                        "Наталья Соколова"};
const std::vector<std::string> Replies = {"Спасибо!",
                                          "Понятно, а сколько это будет стоить?",
                                          "Хорошо, подожду.",
                                          "А можно подробнее?",
                                          "Да, всё верно.",
                                          "А какие есть варианты?",
                                          "Отлично, это мне подходит.",
                                          "Минуту, уточню и напишу."};
const std::vector<std::string> Goodbyes = {"Спасибо за помощь, до свидания!",
                                           "Всё понятно, спасибо!", "Благодарю, всего доброго!"};
const std::vector<int> AddressBlocks = {95, 178, 46, 188, 217, 79, 109, 31, 85, 93};

} // namespace

Simulation::Simulation(const DemoData& data, SimulationOptions options)
    : sites(data.sites)
    , options(options)
    , random(options.seed) {}

// The engine's own numbers, never a distribution of the standard library: those differ between
// libraries, and a seed must give the same run everywhere.
int Simulation::Between(int low, int high) {
    return low + int(random() % std::uint32_t(high - low + 1));
}

Simulation::Time Simulation::SecondsBetween(int low, int high) {
    return Time(Between(low * 1000, high * 1000));
}

bool Simulation::Chance(double probability) {
    return double(random()) < probability * 4294967296.0;
}

const std::string& Simulation::Pick(const std::vector<std::string>& texts) {
    return texts[random() % texts.size()];
}

void Simulation::Step(ServiceState& state) {
    now = duration_cast<Time>(StepInterval * steps);
    ++steps;
    ChangePresences(state);
    for (Visitor& visitor : visitors)
        Live(state, visitor);
    std::erase_if(visitors, [](const Visitor& visitor) { return visitor.gone; });
    Arrive(state);
}

void Simulation::ChangePresences(ServiceState& state) {
    for (const OperatorPresence& op : state.Presences()) {
        // A person at a console decides for themselves; an operator who is off stays off.
        if (op.signedIn || (op.status != Online && op.status != Away))
            continue;
        if (Chance(PresenceChangePerStep))
            state.SetOperatorPresence(op.id, op.status == Online ? Away : Online);
    }
}

void Simulation::Leave(ServiceState& state, Visitor& visitor) {
    state.RemoveVisitor(visitor.id);
    visitor.gone = true;
}

void Simulation::Live(ServiceState& state, Visitor& visitor) {
    if (now >= visitor.leaveAt && visitor.pending.empty())
        return Leave(state, visitor);

    if (!visitor.pending.empty()) {
        if (!visitor.typing && now >= visitor.typeAt) {
            // False: an operator blocked the visitor, who then goes.
            if (!state.VisitorTyping(visitor.id, true))
                return Leave(state, visitor);
            visitor.typing = true;
        }
        if (now >= visitor.sendAt) {
            const bool sent = visitor.asking ? state.RequestChat(visitor.id, visitor.pending)
                                             : state.VisitorSays(visitor.id, visitor.pending);
            if (!sent)
                return Leave(state, visitor);
            visitor.pending.clear();
            visitor.typing = false;
            visitor.asking = false;
            visitor.inChat = true;
        }
    }

    if (visitor.inChat || (steps + visitor.id) % ChatWatchSteps == 0) {
        WatchChat(state, visitor);
        if (visitor.gone)
            return;
    }

    if (visitor.askAt && now >= *visitor.askAt && visitor.pending.empty()) {
        visitor.askAt.reset();
        visitor.pending = Pick(ThemeOfSite(visitor.site).questions);
        visitor.asking = true;
        visitor.typeAt = now;
        visitor.sendAt = now + SecondsBetween(3, 9);
        // It waits a few minutes for an answer; unanswered, the request shows as missed.
        visitor.leaveAt = std::max(visitor.leaveAt, visitor.sendAt + SecondsBetween(120, 300));
    }

    if (now >= visitor.nextPage && !visitor.typing) {
        const std::vector<SitePage>& pages = ThemeOfSite(visitor.site).pages;
        const SitePage& page = pages[random() % pages.size()];
        if (!state.VisitorBrowses(visitor.id, PageAddress(sites[visitor.site], page.path)))
            return Leave(state, visitor);
        visitor.nextPage = now + SecondsBetween(15, 90);
    }
}

void Simulation::WatchChat(ServiceState& state, Visitor& visitor) {
    const VisitorChatView chat = state.VisitorChat(visitor.id);
    if (!chat.known) {
        visitor.gone = true; // its site was removed
        return;
    }
    const auto fromOperator =
        size_t(std::count_if(chat.messages.begin(), chat.messages.end(),
                             [](const MessageView& message) { return !message.toop; }));
    if (fromOperator < visitor.answered)
        visitor.answered = 0; // a new dialog
    if (fromOperator > 0 && chat.operatorName.empty()) {
        // The operator closed the dialog: the visitor reads the last answer and goes soon.
        if (visitor.inChat) {
            visitor.inChat = false;
            visitor.answered = fromOperator;
            visitor.leaveAt = std::min(visitor.leaveAt, now + SecondsBetween(10, 60));
        }
        return;
    }
    if (fromOperator <= visitor.answered || !visitor.pending.empty())
        return;
    visitor.answered = fromOperator;
    visitor.inChat = true;
    if (visitor.repliesLeft <= 0)
        return;
    visitor.repliesLeft -= 1;
    const bool last = visitor.repliesLeft == 0;
    visitor.pending = Pick(last ? Goodbyes : Replies);
    visitor.typeAt = now + SecondsBetween(1, 4);
    visitor.sendAt = visitor.typeAt + SecondsBetween(2, 7);
    visitor.leaveAt = last ? visitor.sendAt + SecondsBetween(10, 40)
                           : std::max(visitor.leaveAt, visitor.sendAt + SecondsBetween(60, 180));
}

void Simulation::Arrive(ServiceState& state) {
    const int missing = options.visitors - int(visitors.size());
    if (missing <= 0)
        return;
    int arrivals = missing / ArrivalDivisor;
    if (Chance((missing % ArrivalDivisor) * LateArrivalPerStep))
        arrivals += 1;
    for (int i = 0; i < arrivals && closedSites.size() < sites.size(); ++i)
        ArriveOne(state);
}

void Simulation::ArriveOne(ServiceState& state) {
    size_t site = random() % sites.size();
    while (closedSites.contains(site))
        site = (site + 1) % sites.size();
    const SiteTheme& theme = ThemeOfSite(site);

    VisitorSeed seed;
    seed.siteId = sites[site].id;
    const bool returning = Chance(0.3);
    seed.visits = returning ? Between(2, 9) : 1;
    // Returning visitors often left a name in an earlier chat; some a phone too.
    if (Chance(returning ? 0.7 : 0.2))
        seed.name = Pick(Names);
    // Each draw in a statement of its own: the operands of + are evaluated in no fixed order.
    auto draws = [this](std::initializer_list<std::pair<int, int>> ranges) {
        std::vector<std::string> numbers;
        for (const auto& [low, high] : ranges)
            numbers.push_back(std::to_string(Between(low, high)));
        return numbers;
    };
    if (returning && !seed.name.empty() && Chance(0.3)) {
        const auto n = draws({{10, 99}, {100, 999}, {10, 99}, {10, 99}});
        seed.phone = "+7 9" + n[0] + " " + n[1] + "-" + n[2] + "-" + n[3];
    }
    const int block = AddressBlocks[random() % AddressBlocks.size()];
    const auto ip = draws({{0, 255}, {0, 255}, {1, 254}});
    seed.ip = std::to_string(block) + "." + ip[0] + "." + ip[1] + "." + ip[2];
    seed.referrer = Pick(theme.referrers);
    // Most land on the home page, the others on a page a search or a link led them to.
    const SitePage& landing =
        Chance(0.5) ? theme.pages.front() : theme.pages[random() % theme.pages.size()];
    seed.page = PageAddress(sites[site], landing.path);

    const int id = state.AddVisitor(seed);
    if (id == 0) {
        closedSites.insert(site);
        return;
    }
    Visitor visitor;
    visitor.id = id;
    visitor.site = site;
    visitor.leaveAt = now + SecondsBetween(30, 360);
    visitor.nextPage = now + SecondsBetween(10, 60);
    if (options.chatRequestsPerHour) {
        if (*options.chatRequestsPerHour > 0 && now >= nextRequestDue) {
            visitor.askAt = now + SecondsBetween(5, 60);
            // Half to one and a half of the mean gap, so that the rate holds without a beat.
            const int gapMs = 3600 * 1000 / *options.chatRequestsPerHour;
            nextRequestDue = now + Time(Between(gapMs / 2, gapMs + gapMs / 2));
        }
    } else if (Chance(0.3)) {
        visitor.askAt = now + SecondsBetween(5, 60);
    }
    visitor.repliesLeft = Between(2, 5);
    visitors.push_back(std::move(visitor));
}

} // namespace devservice
