/*
 * Holds the service's data in memory: operators, sites, visitors with their messages, and the
 * digests of issued cookies. The methods that the endpoints and the visitor side call lock one
 * mutex; the helpers that find, judge, convert, open and end take no lock and count on the caller
 * holding it. A visitor's message opens a dialog as a request, Update shows it to the operators it
 * is meant for, and the first to answer takes it. Times are whole seconds, and Update and
 * StartDialog hand out messages only once their second is over.
 */
#include "ServiceState.h"

#include <algorithm>
#include <cctype>

namespace devservice {
namespace {

// The status a sign-in sets. It is also one of the two texts the status request accepts, so both
// places must change together.
constexpr std::string_view Online = "В сети";

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

// The decoy hashes a random text that is not kept, and SignIn checks against it when no e-mail
// matches. It costs as much time as a real check only while the operators' hashes use the same
// iteration count.
ServiceState::ServiceState(const DemoData& data, Clock clock)
    : clock(std::move(clock))
    , decoy(PasswordHash::Make(RandomHex(32), data.passwordIterations))
    , sites(data.sites) {
    // Operators start without a cookie, so nobody is signed in at first.
    for (const DemoOperator& op : data.operators)
        operators.push_back({op, {}});
}

// Rounds down: 12:00:05.9 becomes 12:00:05. Messages, requests and arrivals are all compared at
// this precision.
Seconds ServiceState::NowSecond() const {
    return std::chrono::floor<std::chrono::seconds>(clock());
}

// The pointer leads into the container itself. Operators are added only in the constructor, so
// later calls do not move them.
ServiceState::Operator* ServiceState::FindOperator(int id) {
    for (Operator& op : operators)
        if (op.data.id == id)
            return &op;
    return nullptr;
}

const ServiceState::Operator* ServiceState::FindOperator(int id) const {
    // Reuses the other overload, which changes nothing; the result is const again for the caller.
    return const_cast<ServiceState*>(this)->FindOperator(id);
}

// The pointer is good until the visitor is erased, which RemoveVisitor and DeleteSite do, so it
// must not be kept after the lock is released.
ServiceState::Visitor* ServiceState::FindVisitor(int id) {
    const auto found = visitors.find(id);
    return found == visitors.end() ? nullptr : &found->second;
}

const ServiceState::Visitor* ServiceState::FindVisitor(int id) const {
    return const_cast<ServiceState*>(this)->FindVisitor(id);
}

// A deleted site stays in the list of sites and is hidden through removedSites, so both have to be
// asked.
bool ServiceState::SiteExists(int siteId) const {
    return !removedSites.contains(siteId) &&
           std::any_of(sites.begin(), sites.end(),
                       [&](const DemoSite& site) { return site.id == siteId; });
}

// DeleteSite leaves the operators' own site lists as they are, so the removed sites are ruled out
// here.
bool ServiceState::ServesSite(const Operator& op, int siteId) const {
    return !removedSites.contains(siteId) &&
           std::any_of(op.data.sites.begin(), op.data.sites.end(),
                       [&](const DemoOperatorSite& site) { return site.siteId == siteId; });
}

// Holding the dialog is enough even without serving the site: an operator who was handed a dialog
// from a foreign site still sees its visitor.
bool ServiceState::CanSee(const Operator& op, const Visitor& visitor) const {
    return !visitor.blocked && (visitor.operatorId == op.data.id || ServesSite(op, visitor.siteId));
}

// Decides whose named dialogs Update answers and who may show as typing or pass a dialog on. A
// dialog with an operator belongs to that operator alone, even while it is a redirected request.
bool ServiceState::TakesPart(const Operator& op, const Visitor& visitor) const {
    if (visitor.blocked || !visitor.inDialog)
        return false;
    if (visitor.operatorId != 0)
        return visitor.operatorId == op.data.id;
    // A request nobody took yet belongs to every operator who received and kept it.
    return visitor.requestOpen && visitor.requestDelivered.contains(op.data.id) &&
           !visitor.requestDeclined.contains(op.data.id);
}

// A redirected request names its operator in requestFor and goes to nobody else; with 0 there it
// goes to those who serve the site. Whether it was already shown is not asked here, as Update
// keeps track of that.
bool ServiceState::RequestMeantFor(const Operator& op, const Visitor& visitor) const {
    if (!visitor.requestOpen || visitor.blocked || visitor.requestDeclined.contains(op.data.id))
        return false;
    return visitor.requestFor != 0 ? visitor.requestFor == op.data.id
                                   : ServesSite(op, visitor.siteId);
}

// Leaves the cookie to the caller, because the state has only its digest. Each site comes with all
// of its departments.
SignInView ServiceState::SignInViewOf(const Operator& op) const {
    SignInView view;
    view.id = std::to_string(op.data.id);
    view.jpgname = op.data.picture;
    view.name = op.data.name;
    for (const DemoOperatorSite& opSite : op.data.sites) {
        if (!ServesSite(op, opSite.siteId))
            continue;
        for (const DemoSite& site : sites)
            if (site.id == opSite.siteId)
                view.sites.push_back({std::to_string(site.id), site.site, site.departments});
    }
    return view;
}

// Differs from SignInViewOf in the departments: these are the ones the operator has on the site,
// not the site's whole list.
OperatorView ServiceState::OperatorViewOf(const Operator& op) const {
    OperatorView view{
        std::to_string(op.data.id), op.data.name, op.data.picture, op.data.status, {}};
    for (const DemoOperatorSite& opSite : op.data.sites) {
        if (!ServesSite(op, opSite.siteId))
            continue;
        for (const DemoSite& site : sites)
            if (site.id == opSite.siteId)
                view.sitesdepts.push_back({site.site, opSite.departments});
    }
    return view;
}

// The caller passes the time in, so that the entries of one update are all measured against the
// same second.
VisitorView ServiceState::VisitorViewOf(const Visitor& visitor, Seconds now) const {
    VisitorView view;
    view.id = std::to_string(visitor.id);
    view.name = visitor.name;
    view.phone = visitor.phone;
    view.email = visitor.email;
    view.comment = visitor.comment;
    view.ip = visitor.ip;
    view.refferer = visitor.referrer;
    for (const DemoSite& site : sites)
        if (site.id == visitor.siteId)
            view.urlsite = site.site; // the site's name: the console's site filter compares it
    view.watch = visitor.page;
    view.onsitetime = OnSiteTimeText(now - visitor.arrived);
    view.pageviews = std::to_string(visitor.pageviews);
    view.visits = std::to_string(visitor.visits);
    view.dialogscnt = std::to_string(visitor.dialogs);
    // An operatorId of 0 means nobody has the dialog. The lookup then finds no one only as long as
    // no operator has the id 0.
    if (const Operator* op = FindOperator(visitor.operatorId)) {
        view.opname = op->data.name;
        view.opjpg = op->data.picture;
    }
    // Goes back from the newest message to the first one whose second is over: with messages at
    // 10, 11 and 12 and now at 12, it takes 11.
    for (auto message = visitor.messages.rbegin(); message != visitor.messages.rend(); ++message)
        if (message->time < now) {
            view.lastmsgtime = ServiceTimeText(message->time);
            break;
        }
    view.lastvisittime = ServiceTimeText(visitor.lastSeen);
    return view;
}

// If the clock steps back, the new message takes the time of the last one: after 10:00:05, a clock
// at 10:00:03 still gives 10:00:05. The loops that stop at the first message of the current second
// depend on this order.
void ServiceState::AddMessage(Visitor& visitor, bool fromVisitor, std::string_view text) {
    Seconds time = NowSecond();
    if (!visitor.messages.empty())
        time = std::max(time, visitor.messages.back().time); // keeps the list in time order
    visitor.messages.push_back({time, fromVisitor, std::string(text)});
}

void ServiceState::OpenDialog(Visitor& visitor, bool asRequest) {
    // Comes first because it clears the operator and the request data, which would wipe out what
    // is set below.
    EndDialog(visitor);
    visitor.inDialog = true;
    // The dialog begins with the next message added. Earlier conversations stay in the list before
    // this index.
    visitor.dialogStart = visitor.messages.size();
    visitor.dialogs += 1;
    visitor.requestOpen = asRequest;
    visitor.requestTime = NowSecond();
}

// Clears who has the dialog and all marks of its request. The messages and dialogStart stay, so
// VisitorChat goes on showing the finished conversation until a new dialog opens.
void ServiceState::EndDialog(Visitor& visitor) {
    visitor.inDialog = false;
    visitor.operatorId = 0;
    visitor.operatorTyping = false;
    visitor.requestOpen = false;
    visitor.requestFor = 0;
    visitor.requestDelivered.clear();
    visitor.requestDeclined.clear();
    visitor.historyOperator = 0;
}

// Works in two locked steps with the password check between them. The first copies out the id and
// the hash; the second looks the operator up again, because nothing found under the first lock may
// be relied on after it. An unknown e-mail leaves operatorId at 0 and the decoy in place.
SignInView ServiceState::SignIn(std::string_view login, std::string_view password) {
    int operatorId = 0;
    PasswordHash hash = decoy;
    {
        std::lock_guard lock(mutex);
        for (const Operator& op : operators)
            if (EqualsIgnoringAsciiCase(op.data.email, login)) {
                operatorId = op.data.id;
                hash = op.data.password;
            }
    }
    // The slow hash runs outside the lock, and as long for an unknown e-mail as for a known one.
    const bool matches = hash.Matches(password);
    std::lock_guard lock(mutex);
    Operator* op = FindOperator(operatorId);
    if (!matches || !op)
        return {};
    // An operator has one cookie at a time, so a new sign-in by password ends the previous one.
    // The old digest is the key of its entry and must be used before it is overwritten.
    if (!op->cookieDigest.empty())
        cookieOwners.erase(op->cookieDigest);
    const std::string cookie = RandomHex(32);
    // Only the digest is stored; the cookie itself leaves in the view and cannot be read back
    // later.
    op->cookieDigest = Digest(cookie);
    cookieOwners[op->cookieDigest] = op->data.id;
    op->data.status = Online;
    SignInView view = SignInViewOf(*op);
    view.cookie = cookie;
    return view;
}

// Issues no new cookie: the one that was sent is returned and stays valid. An unknown cookie gives
// the default view and changes nothing.
SignInView ServiceState::SignInWithCookie(std::string_view cookie) {
    std::lock_guard lock(mutex);
    const auto owner = cookieOwners.find(Digest(cookie));
    Operator* op = owner == cookieOwners.end() ? nullptr : FindOperator(owner->second);
    if (!op)
        return {};
    op->data.status = Online;
    SignInView view = SignInViewOf(*op);
    view.cookie = std::string(cookie);
    return view;
}

// The lock ends with this call, so the methods that take the returned id look the operator up
// again themselves.
int ServiceState::OperatorOfCookie(std::string_view cookie) const {
    std::lock_guard lock(mutex);
    const auto owner = cookieOwners.find(Digest(cookie));
    return owner == cookieOwners.end() ? 0 : owner->second;
}

bool ServiceState::SetOperatorPresence(int operatorId, std::string_view status) {
    std::lock_guard lock(mutex);
    Operator* op = FindOperator(operatorId);
    if (!op || status.empty())
        return false;
    op->data.status = std::string(status);
    return true;
}

// The operators and visible visitors are listed in full on each call, while dialogs carry only
// messages newer than the time the console names. Requests are different: showing one marks it as
// delivered to this operator, so the call changes the state and a second call does not repeat it.
UpdateView ServiceState::Update(int operatorId, const std::vector<DialogTime>& named) {
    std::lock_guard lock(mutex);
    UpdateView view;
    const Operator* op = FindOperator(operatorId);
    if (!op)
        return view;
    const Seconds now = NowSecond();

    view.ops.reserve(operators.size());
    for (const Operator& other : operators)
        view.ops.push_back(OperatorViewOf(other));

    view.users.reserve(visitors.size());
    for (const auto& [id, visitor] : visitors)
        if (CanSee(*op, visitor))
            view.users.push_back(VisitorViewOf(visitor, now));

    std::set<int> answered;
    for (const DialogTime& dialog : named) {
        const Visitor* visitor = FindVisitor(dialog.userId);
        // A visitor named twice is answered once, by the first entry. The insert runs before the
        // other tests, so a refused visitor is not tried again either.
        if (!answered.insert(dialog.userId).second || !visitor || !TakesPart(*op, *visitor))
            continue;
        // Without a time, the lowest possible value lets every message of the dialog through the
        // comparison below.
        Seconds after = dialog.lastMsgTime.value_or(Seconds::min());
        if (visitor->historyOperator == op->data.id)
            after = std::max(after, visitor->historyUpTo); // the started dialog's history had them
        DialogView entry;
        for (size_t i = visitor->dialogStart; i < visitor->messages.size(); ++i) {
            const Message& message = visitor->messages[i];
            // The current second is held back because more messages may still join it. If one
            // message of second 12 went out now, the console would name 12 next time, and a later
            // message of that second would fail the test for newer ones.
            if (message.time >= now)
                break;
            if (message.fromVisitor && message.time > after)
                entry.msgs.push_back({ServiceTimeText(message.time), message.text, true});
        }
        if (entry.msgs.empty())
            continue; // the console ignores an entry without messages
        entry.visitor = VisitorViewOf(*visitor, now);
        // VisitorViewOf may have found an operator's reply here. With the visitor writing at 10
        // and the operator at 11 it says 11, while the last message in this entry is from 10.
        entry.visitor.lastmsgtime = entry.msgs.back().dtime;
        entry.newmsgcnt = std::to_string(entry.msgs.size());
        view.dialogs.push_back(std::move(entry));
    }

    for (auto& [id, visitor] : visitors) {
        // A request shows once the second it was made in has passed, so it carries its first
        // message.
        if (!RequestMeantFor(*op, visitor) || visitor.requestTime >= now ||
            !visitor.requestDelivered.insert(op->data.id).second)
            continue;
        DialogView entry;
        size_t fromVisitor = 0;
        // Unlike above, both sides are included, because a redirected dialog already holds
        // operators' answers that its new operator needs. The count takes in the visitor's
        // messages alone: three messages with one answer among them give "2".
        for (size_t i = visitor.dialogStart; i < visitor.messages.size(); ++i) {
            const Message& message = visitor.messages[i];
            if (message.time >= now)
                break;
            entry.msgs.push_back(
                {ServiceTimeText(message.time), message.text, message.fromVisitor});
            fromVisitor += message.fromVisitor ? 1 : 0;
        }
        entry.visitor = VisitorViewOf(visitor, now);
        entry.visitor.lastmsgtime = entry.msgs.empty() ? std::string() : entry.msgs.back().dtime;
        entry.newmsgcnt = fromVisitor > 0 ? std::to_string(fromVisitor) : std::string();
        view.requestdialogs.push_back(std::move(entry));
    }
    return view;
}

bool ServiceState::SetOperatorTyping(int operatorId, int visitorId, bool typing) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    Visitor* visitor = FindVisitor(visitorId);
    // Seeing the visitor is not enough here, so an operator cannot appear as typing in a
    // colleague's dialog.
    if (!op || !visitor || !TakesPart(*op, *visitor))
        return false;
    visitor->operatorTyping = typing;
    return true;
}

// Needs only that the operator can see the visitor, with or without a dialog. Otherwise the
// default view is returned, which the reply shows as an empty list.
TypingView ServiceState::VisitorTypingFor(int operatorId, int visitorId) const {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    const Visitor* visitor = FindVisitor(visitorId);
    if (!op || !visitor || !CanSee(*op, *visitor))
        return {};
    return {true,
            visitor->page,
            OnSiteTimeText(NowSecond() - visitor->arrived),
            std::to_string(visitor->pageviews),
            std::to_string(visitor->visits),
            visitor->typing ? "1" : "0"};
}

// Also starts a conversation with a visitor who has no dialog. A dialog that another operator has
// is refused.
bool ServiceState::OperatorSays(int operatorId, int visitorId, std::string_view text) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    Visitor* visitor = FindVisitor(visitorId);
    if (!op || !visitor || !CanSee(*op, *visitor) ||
        (visitor->operatorId != 0 && visitor->operatorId != operatorId))
        return false;
    // Must come before the operator is set, because OpenDialog resets operatorId to 0.
    if (!visitor->inDialog)
        OpenDialog(*visitor, false);
    // The first answer takes the dialog: the request is closed for the other operators.
    visitor->operatorId = operatorId;
    visitor->requestOpen = false;
    // The mark left by StartDialog is kept for the same operator, so that Update goes on leaving
    // out the messages of that history.
    if (visitor->historyOperator != operatorId)
        visitor->historyOperator = 0;
    AddMessage(*visitor, false, text);
    visitor->operatorTyping = false;
    return true;
}

// Has two outcomes: the operator who has the dialog ends it for everyone, and an operator who was
// merely offered it refuses it.
bool ServiceState::CloseDialog(int operatorId, int visitorId) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    Visitor* visitor = FindVisitor(visitorId);
    if (!op || !visitor || visitor->blocked)
        return false;
    if (visitor->inDialog && visitor->operatorId == operatorId) {
        EndDialog(*visitor);
        return true;
    }
    // Closing a request nobody took only turns it down for this operator.
    if (visitor->operatorId == 0 && RequestMeantFor(*op, *visitor)) {
        // The request stays open for the others. RequestMeantFor is false for this operator from
        // now on, so closing it again returns false.
        visitor->requestDeclined.insert(operatorId);
        return true;
    }
    return false;
}

bool ServiceState::BlockVisitor(int operatorId, int visitorId) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    Visitor* visitor = FindVisitor(visitorId);
    if (!op || !visitor || !CanSee(*op, *visitor))
        return false;
    // Ends the dialog first, so that no operator is left holding a visitor who can no longer be
    // seen. The visitor stays in the map with the flag set, and the flag makes the visitor's own
    // calls fail.
    EndDialog(*visitor);
    visitor->blocked = true;
    visitor->typing = false;
    return true;
}

// All four fields are replaced at once, so an empty one in the card erases the old value.
bool ServiceState::SaveVisitorCard(int operatorId, int visitorId, const VisitorCard& card) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    Visitor* visitor = FindVisitor(visitorId);
    if (!op || !visitor || !CanSee(*op, *visitor))
        return false;
    visitor->name = card.name;
    visitor->phone = card.phone;
    visitor->email = card.email;
    visitor->comment = card.comment;
    return true;
}

// Only the operator who takes part can pass the dialog on. The receiver must exist but need not
// serve the site, since having the dialog is enough to see the visitor.
bool ServiceState::RedirectDialog(int operatorId, int visitorId, int toOperatorId) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    Visitor* visitor = FindVisitor(visitorId);
    if (!op || !visitor || !FindOperator(toOperatorId) || !TakesPart(*op, *visitor))
        return false;
    // The chosen operator gets the dialog as a request of its own, with the whole conversation.
    visitor->operatorId = toOperatorId;
    visitor->operatorTyping = false;
    visitor->requestOpen = true;
    visitor->requestFor = toOperatorId;
    // Counts as a new request from this second on. With the delivery marks cleared, the receiver
    // gets it in the first update after the second has passed, even if the same dialog was shown
    // to that operator before.
    visitor->requestTime = NowSecond();
    visitor->requestDelivered.clear();
    visitor->requestDeclined.clear();
    visitor->historyOperator = 0;
    return true;
}

// Only an operator who serves the site can delete it, and a second attempt fails because
// ServesSite no longer counts it. Its visitors are erased with their messages and dialogs, whoever
// has them.
bool ServiceState::DeleteSite(int operatorId, int siteId) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    if (!op || !ServesSite(*op, siteId))
        return false;
    removedSites.insert(siteId);
    std::erase_if(visitors, [&](const auto& entry) { return entry.second.siteId == siteId; });
    return true;
}

// Returns the visitor's messages from the start of the list, including earlier dialogs, where an
// update would begin at dialogStart. For a visitor without a dialog it opens one that is not a
// request, so no other operator is offered it.
std::vector<MessageView> ServiceState::StartDialog(int operatorId, int visitorId) {
    std::lock_guard lock(mutex);
    const Operator* op = FindOperator(operatorId);
    Visitor* visitor = FindVisitor(visitorId);
    if (!op || !visitor || !CanSee(*op, *visitor))
        return {};
    if (!visitor->inDialog)
        OpenDialog(*visitor, false);
    const Seconds now = NowSecond();
    visitor->operatorId = operatorId;
    visitor->requestOpen = false;
    visitor->historyOperator = operatorId;
    // The history below ends before the current second. With now at 20 it covers messages up to
    // 19, and Update, which asks for times above this mark, continues with 20 without a gap or a
    // repeat.
    visitor->historyUpTo = now - std::chrono::seconds(1);
    std::vector<MessageView> history;
    for (const Message& message : visitor->messages) {
        if (message.time >= now)
            break; // later messages of this second come with the updates
        history.push_back({ServiceTimeText(message.time), message.text, message.fromVisitor});
    }
    return history;
}

// Returns 0 for a site that is unknown or deleted, and uses up no id in that case.
int ServiceState::AddVisitor(const VisitorSeed& seed) {
    std::lock_guard lock(mutex);
    if (!SiteExists(seed.siteId))
        return 0;
    Visitor visitor;
    visitor.id = nextVisitorId++;
    visitor.siteId = seed.siteId;
    visitor.name = seed.name;
    visitor.phone = seed.phone;
    visitor.email = seed.email;
    visitor.comment = seed.comment;
    visitor.ip = seed.ip;
    visitor.referrer = seed.referrer;
    visitor.page = seed.page;
    // The present visit counts, so 0 or a negative number in the seed becomes 1.
    visitor.visits = std::max(1, seed.visits);
    visitor.arrived = NowSecond();
    visitor.lastSeen = visitor.arrived;
    // Copied out because the visitor is moved into the map on the next line and should not be read
    // after that.
    const int id = visitor.id;
    visitors.emplace(id, std::move(visitor));
    return id;
}

bool ServiceState::RemoveVisitor(int visitorId) {
    std::lock_guard lock(mutex);
    return visitors.erase(visitorId) > 0;
}

// Refuses a blocked visitor, as the other calls made for visitors do, so the page and the view
// count stay as they were at the blocking.
bool ServiceState::VisitorBrowses(int visitorId, std::string_view page) {
    std::lock_guard lock(mutex);
    Visitor* visitor = FindVisitor(visitorId);
    if (!visitor || visitor->blocked)
        return false;
    visitor->page = std::string(page);
    visitor->pageviews += 1;
    visitor->lastSeen = NowSecond();
    return true;
}

bool ServiceState::VisitorSays(int visitorId, std::string_view text) {
    std::lock_guard lock(mutex);
    Visitor* visitor = FindVisitor(visitorId);
    if (!visitor || visitor->blocked)
        return false;
    // Has to happen before the message is added. With four earlier messages dialogStart becomes 4,
    // and the new message lands at index 4, inside the dialog.
    if (!visitor->inDialog)
        OpenDialog(*visitor, true);
    AddMessage(*visitor, true, text);
    visitor->typing = false;
    visitor->lastSeen = NowSecond();
    return true;
}

bool ServiceState::VisitorTyping(int visitorId, bool typing) {
    std::lock_guard lock(mutex);
    Visitor* visitor = FindVisitor(visitorId);
    if (!visitor || visitor->blocked)
        return false;
    visitor->typing = typing;
    visitor->lastSeen = NowSecond();
    return true;
}

// An empty first message opens a request with no text, which Update then shows with an empty count
// and an empty last message time. In a dialog that is already open no second request is made.
bool ServiceState::RequestChat(int visitorId, std::string_view firstMessage) {
    std::lock_guard lock(mutex);
    Visitor* visitor = FindVisitor(visitorId);
    if (!visitor || visitor->blocked)
        return false;
    if (!visitor->inDialog)
        OpenDialog(*visitor, true);
    if (!firstMessage.empty()) {
        AddMessage(*visitor, true, firstMessage);
        visitor->typing = false; // the message ends the typing, as any other of the visitor's
    }
    visitor->lastSeen = NowSecond();
    return true;
}

VisitorChatView ServiceState::VisitorChat(int visitorId) const {
    std::lock_guard lock(mutex);
    const Visitor* visitor = FindVisitor(visitorId);
    if (!visitor)
        return {};
    VisitorChatView view;
    view.known = true;
    // After a redirect this is the chosen operator, even before that operator has answered.
    if (const Operator* op = FindOperator(visitor->operatorId)) {
        view.operatorName = op->data.name;
        view.operatorPicture = op->data.picture;
    }
    view.operatorTyping = visitor->operatorTyping;
    // Messages of the current second are included here, unlike in Update: the whole dialog is
    // returned on each call, so nothing depends on a last time seen.
    for (size_t i = visitor->dialogStart; i < visitor->messages.size(); ++i) {
        const Message& message = visitor->messages[i];
        view.messages.push_back({ServiceTimeText(message.time), message.text, message.fromVisitor});
    }
    return view;
}

// Returns a copy, so an id may belong to a removed visitor by the time it is used; the methods
// that take one answer that with false or an empty view.
std::vector<int> ServiceState::VisitorIds() const {
    std::lock_guard lock(mutex);
    std::vector<int> ids;
    ids.reserve(visitors.size());
    for (const auto& [id, visitor] : visitors)
        ids.push_back(id);
    return ids;
}

std::vector<int> ServiceState::OperatorIds() const {
    std::lock_guard lock(mutex);
    std::vector<int> ids;
    for (const Operator& op : operators)
        ids.push_back(op.data.id);
    return ids;
}

// Whether somebody is signed in is told by the cookie and not by the status, which an operator can
// change without signing out.
std::vector<OperatorPresence> ServiceState::Presences() const {
    std::lock_guard lock(mutex);
    std::vector<OperatorPresence> presences;
    for (const Operator& op : operators)
        presences.push_back({op.data.id, op.data.status, !op.cookieDigest.empty()});
    return presences;
}

// Adds the lock around SiteExists, which AddVisitor calls directly because it already holds it.
bool ServiceState::HasSite(int siteId) const {
    std::lock_guard lock(mutex);
    return SiteExists(siteId);
}

} // namespace devservice
