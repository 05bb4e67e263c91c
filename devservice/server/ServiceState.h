#pragma once

#include "DemoData.h"
#include "ServiceTime.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace devservice {

// What a new visitor brings to a site.
struct VisitorSeed {
    int siteId = 0;
    std::string name;
    std::string phone;
    std::string email;
    std::string comment;
    std::string ip;
    std::string referrer;
    std::string page; // the landing page, viewed first
    int visits = 1;
};

// The visitor card as an operator saves it.
struct VisitorCard {
    std::string name;
    std::string phone;
    std::string email;
    std::string comment;
};

// The views below hold every member of the reply documents, as the text the service sends.
struct SiteView {
    std::string id;
    std::string site;
    std::vector<std::string> departments;
};

struct SignInView {
    std::string cookie = "0"; // "0": refused
    std::string id;
    std::string jpgname;
    std::string name;
    std::vector<SiteView> sites;
};

struct SiteDeptsView {
    std::string domain;
    std::vector<std::string> depts;
};

struct OperatorView {
    std::string id;
    std::string name;
    std::string jpgname;
    std::string status;
    std::vector<SiteDeptsView> sitesdepts;
};

struct VisitorView {
    std::string id;
    std::string name;
    std::string phone;
    std::string email;
    std::string comment;
    std::string ip;
    std::string refferer;
    std::string urlsite;
    std::string watch;
    std::string onsitetime;
    std::string pageviews;
    std::string visits;
    std::string dialogscnt;
    std::string opname;
    std::string opjpg;
    std::string lastmsgtime;
    std::string lastvisittime;
};

struct MessageView {
    std::string dtime;
    std::string msg;
    bool toop = false; // written by the visitor, to the operator
};

// An entry of "dialogs" or "requestdialogs".
struct DialogView {
    VisitorView visitor; // its lastmsgtime is the dialog's: the newest message delivered
    std::string newmsgcnt;
    std::vector<MessageView> msgs;
};

struct UpdateView {
    std::vector<OperatorView> ops;
    std::vector<VisitorView> users;
    std::vector<DialogView> dialogs;
    std::vector<DialogView> requestdialogs;
};

struct TypingView {
    bool known = false; // false: the operator cannot see that visitor, the reply lists nothing
    std::string watch;
    std::string onsitetime;
    std::string pageviews;
    std::string visits;
    std::string usrtyping;
};

// An operator's presence, and whether anybody signed in as that operator.
struct OperatorPresence {
    int id = 0;
    std::string status;
    bool signedIn = false; // a console holds a cookie of this operator
};

// An entry of "usersmsgtime": the newest message time the console holds for a dialog.
struct DialogTime {
    int userId = 0;
    std::optional<Seconds> lastMsgTime; // none: the console holds no message of it yet
};

// The chat as the visitor sees it: the messages of the current dialog, both sides.
struct VisitorChatView {
    bool known = false;
    std::string operatorName;
    std::string operatorPicture;
    bool operatorTyping = false;
    std::vector<MessageView> messages;
};

// The whole state of the stand-in service, in memory. Every method takes the one lock, so the
// server's threads, the control API and a simulation may call it at any time.
//
// Delivery rules: a message carries the second it was written in; replies deliver only
// messages of seconds that have fully passed, so a message written later in the same second
// is neither lost nor sent twice, and every "lastmsgtime" handed out is such a second.
class ServiceState {
public:
    ServiceState(const DemoData& data, Clock clock);

    // A right e-mail (any case) and password give a fresh cookie that replaces the operator's
    // old one; the cookie alone then signs in again, with the same cookie, until replaced.
    SignInView SignIn(std::string_view login, std::string_view password);
    SignInView SignInWithCookie(std::string_view cookie);
    // 0 for a cookie that signs nobody in.
    int OperatorOfCookie(std::string_view cookie) const;

    // The operator's requests, operatorId from OperatorOfCookie. An action returns whether it
    // changed anything; one the operator may not take changes nothing.
    bool SetOperatorPresence(int operatorId, std::string_view status);
    UpdateView Update(int operatorId, const std::vector<DialogTime>& named);
    bool SetOperatorTyping(int operatorId, int visitorId, bool typing);
    TypingView VisitorTypingFor(int operatorId, int visitorId) const;
    bool OperatorSays(int operatorId, int visitorId, std::string_view text);
    bool CloseDialog(int operatorId, int visitorId);
    bool BlockVisitor(int operatorId, int visitorId);
    bool SaveVisitorCard(int operatorId, int visitorId, const VisitorCard& card);
    bool RedirectDialog(int operatorId, int visitorId, int toOperatorId);
    bool DeleteSite(int operatorId, int siteId);
    // The visitor's earlier messages, oldest first; empty when the operator may not start it.
    std::vector<MessageView> StartDialog(int operatorId, int visitorId);

    // The visitors' side, for the control API, a simulation and the visitor page.
    // 0 when the site is not in the account.
    int AddVisitor(const VisitorSeed& seed);
    bool RemoveVisitor(int visitorId);
    bool VisitorBrowses(int visitorId, std::string_view page);
    // Outside a dialog the first message also asks for one.
    bool VisitorSays(int visitorId, std::string_view text);
    bool VisitorTyping(int visitorId, bool typing);
    bool RequestChat(int visitorId, std::string_view firstMessage = {});
    VisitorChatView VisitorChat(int visitorId) const;

    std::vector<int> VisitorIds() const;
    std::vector<int> OperatorIds() const;
    std::vector<OperatorPresence> Presences() const;
    // False for a site that is not in the account or was removed.
    bool HasSite(int siteId) const;

private:
    struct Message {
        Seconds time;
        bool fromVisitor = false;
        std::string text;
    };

    struct Operator {
        DemoOperator data;
        std::string cookieDigest; // of the current cookie; empty before the first sign-in
    };

    struct Visitor {
        int id = 0;
        int siteId = 0;
        std::string name, phone, email, comment, ip, referrer, page;
        Seconds arrived;
        Seconds lastSeen;
        int pageviews = 1;
        int visits = 1;
        int dialogs = 0;
        bool blocked = false;
        bool typing = false;
        bool operatorTyping = false;
        std::vector<Message> messages; // all dialogs, oldest first
        // The current dialog: its first message, its operator (0 while nobody took it).
        bool inDialog = false;
        size_t dialogStart = 0;
        int operatorId = 0;
        // An open chat request: for every operator of the site, or for one after a handover.
        bool requestOpen = false;
        Seconds requestTime;
        int requestFor = 0;
        std::set<int> requestDelivered;
        std::set<int> requestDeclined;
        // Messages up to this second went to this operator in a started dialog's history.
        int historyOperator = 0;
        Seconds historyUpTo;
    };

    Seconds NowSecond() const;
    Operator* FindOperator(int id);
    const Operator* FindOperator(int id) const;
    Visitor* FindVisitor(int id);
    const Visitor* FindVisitor(int id) const;
    bool SiteExists(int siteId) const;
    bool ServesSite(const Operator& op, int siteId) const;
    bool CanSee(const Operator& op, const Visitor& visitor) const;
    bool TakesPart(const Operator& op, const Visitor& visitor) const;
    bool RequestMeantFor(const Operator& op, const Visitor& visitor) const;
    SignInView SignInViewOf(const Operator& op) const;
    OperatorView OperatorViewOf(const Operator& op) const;
    VisitorView VisitorViewOf(const Visitor& visitor, Seconds now) const;
    void AddMessage(Visitor& visitor, bool fromVisitor, std::string_view text);
    void OpenDialog(Visitor& visitor, bool asRequest);
    void EndDialog(Visitor& visitor);

    Clock clock;
    // A hash no password is known for, as costly as the operators' own: a login without an
    // operator takes as long to refuse as one with a wrong password.
    const PasswordHash decoy;
    std::vector<DemoSite> sites;
    std::set<int> removedSites;
    std::vector<Operator> operators;
    std::unordered_map<std::string, int> cookieOwners; // cookie digest to operator id
    std::map<int, Visitor> visitors;                   // by id, which is the order of arrival
    int nextVisitorId = 1;
    mutable std::mutex mutex;
};

} // namespace devservice
