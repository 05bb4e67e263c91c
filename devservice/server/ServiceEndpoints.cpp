/*
 * Answers the console's POST requests. A path is looked up in a table of contracts, the body is
 * decoded and checked against the contract's fields, and Answer turns the values into a call on
 * ServiceState and the resulting view into JSON. A request that breaks the contract is thrown as a
 * Rejection and caught in AnswerServiceRequest, the one place that writes an error reply. The
 * parsers at the end hold ids and the list of dialog times to one exact form. Only the constant
 * table is kept here; everything that changes lives in ServiceState.
 */
#include "ServiceEndpoints.h"

#include "ReplyDocuments.h"

#include <algorithm>
#include <charconv>

namespace devservice {
namespace {

// Each value has an entry in Contracts and a case in Answer, so a new endpoint needs both.
enum class Endpoint {
    LoginOperator,
    StatusOperator,
    UpdateOp,
    SetStatusOpTyping,
    GetStatusUsrTyping,
    OpToUserMsg,
    CloseDialog,
    BlockUser,
    SaveUserComment,
    RedirectDialog,
    DeleteSite,
    StartOpToUserDialog,
};

constexpr auto P = PartEncoding::QuotedPrintable;
constexpr auto U = PartEncoding::Utf8;

// The wire format of one endpoint. The fields stand in the order they are sent, and "cookies" must
// stay first for the sign-in, because ExpectedFieldsOf takes the front field as its short form.
struct Contract {
    Endpoint endpoint;
    std::string_view path;
    std::vector<ExpectedField> fields;
};

const std::vector<Contract>& Contracts() {
    // Built on the first call, which the language makes thread-safe for a local static, and
    // unchanged afterwards, so the pointers FindContract returns stay good while requests are
    // served.
    static const std::vector<Contract> contracts = {
        {Endpoint::LoginOperator,
         "/sitesusers/loginoperator.php",
         {{"cookies", P}, {"login", P}, {"password", P}}},
        {Endpoint::StatusOperator,
         "/sitesusers/statusoperator.php",
         {{"cookies", P}, {"status", U}}},
        {Endpoint::UpdateOp, "/sitesusers/updateop.php", {{"cookies", P}, {"usersmsgtime", P}}},
        {Endpoint::SetStatusOpTyping,
         "/sitesusers/setstatusoptying.php",
         {{"cookies", P}, {"userid", P}, {"optyping", P}}},
        {Endpoint::GetStatusUsrTyping,
         "/sitesusers/getstatususrtying.php",
         {{"cookies", P}, {"userid", P}}},
        {Endpoint::OpToUserMsg,
         "/sitesusers/optousermsg.php",
         {{"cookies", P}, {"userid", P}, {"msg", U}}},
        {Endpoint::CloseDialog, "/sitesusers/closedialog.php", {{"cookies", P}, {"userid", P}}},
        {Endpoint::BlockUser, "/sitesusers/blockuser.php", {{"cookies", P}, {"userid", P}}},
        {Endpoint::SaveUserComment,
         "/sitesusers/saveusercomment.php",
         {{"cookies", P}, {"userid", P}, {"name", U}, {"phone", U}, {"email", U}, {"comment", U}}},
        {Endpoint::RedirectDialog,
         "/sitesusers/redirectdialog.php",
         {{"cookies", P}, {"userid", P}, {"opid", P}}},
        {Endpoint::DeleteSite, "/sitesusers/deletesite.php", {{"cookies", P}, {"siteid", P}}},
        {Endpoint::StartOpToUserDialog,
         "/sitesusers/startoptouserdialog.php",
         {{"cookies", P}, {"userid", P}}},
    };
    return contracts;
}

// The path must match exactly, letter case included.
const Contract* FindContract(std::string_view path) {
    for (const Contract& contract : Contracts())
        if (contract.path == path)
            return &contract;
    return nullptr;
}

// Thrown for a request that breaks the contract. It does not derive from std::exception, so the
// handler that turns it into a reply catches nothing else: a failure such as std::runtime_error
// passes on to the caller.
class Rejection {
public:
    explicit Rejection(std::string reason)
        : reason(std::move(reason)) {}
    std::string reason;
};

// The value of a field the contract check has already found.
const std::string& Value(const DecodedForm& form, std::string_view name) {
    for (const DecodedField& field : form.fields)
        if (field.name == name)
            return field.value;
    throw Rejection("field \"" + std::string(name) + "\" missing");
}

// An empty value, "12a" or a number too large for int ends in a rejection, so the callers work
// with a real integer.
int Id(const DecodedForm& form, std::string_view name) {
    const std::optional<int> id = ParseDecimalId(Value(form, name));
    if (!id)
        throw Rejection("field \"" + std::string(name) + "\" is not a decimal integer");
    return *id;
}

// Returns the reply body and sets answer.operatorId on the way. The references to the field values
// point into answer.form, so the form must not change while this runs. The cases check their
// values before they look at the operator.
std::string Answer(ServiceState& state, const Contract& contract, ServiceAnswer& answer) {
    const DecodedForm& form = answer.form;
    const std::string& cookie = Value(form, "cookies");
    if (contract.endpoint == Endpoint::LoginOperator) {
        SignInView view;
        // One field means the cookie alone; ExpectedFieldsOf chose the list to check against by
        // the same count.
        if (form.fields.size() == 1) {
            view = state.SignInWithCookie(cookie);
        } else {
            if (cookie != "0")
                throw Rejection("the sign-in by hand sends \"cookies\" = \"0\"");
            view = state.SignIn(Value(form, "login"), Value(form, "password"));
        }
        // The view holds the id as text, so it is parsed back to a number here; a failed sign-in
        // leaves 0.
        answer.operatorId = view.cookie == "0" ? 0 : ParseDecimalId(view.id).value_or(0);
        return SignInReplyJson(view);
    }

    // A malformed request is rejected whether or not its cookie signs anybody in.
    const int op = state.OperatorOfCookie(cookie);
    // With 0, for a cookie nobody owns, the tests on op below skip the call to the state and give
    // "done":"0" or empty lists.
    answer.operatorId = op;
    switch (contract.endpoint) {
    // The sign-in has already returned above; its case completes the switch over the endpoints.
    case Endpoint::LoginOperator:
        break;
    case Endpoint::StatusOperator: {
        const std::string& status = Value(form, "status");
        // The texts are compared byte for byte, so another letter case or encoding is rejected.
        if (status != "В сети" && status != "Отошёл")
            throw Rejection("\"status\" is neither \"В сети\" nor \"Отошёл\"");
        return ActionReplyJson(op != 0 && state.SetOperatorPresence(op, status));
    }
    case Endpoint::UpdateOp: {
        std::string error;
        const auto named = ParseUsersMsgTime(Value(form, "usersmsgtime"), error);
        if (!named)
            throw Rejection("\"usersmsgtime\": " + error);
        return UpdateReplyJson(op != 0 ? state.Update(op, *named) : UpdateView{});
    }
    case Endpoint::SetStatusOpTyping: {
        const int userId = Id(form, "userid");
        const std::string& typing = Value(form, "optyping");
        if (typing != "1" && typing != "0")
            throw Rejection("\"optyping\" is neither \"1\" nor \"0\"");
        return ActionReplyJson(op != 0 && state.SetOperatorTyping(op, userId, typing == "1"));
    }
    case Endpoint::GetStatusUsrTyping: {
        const int userId = Id(form, "userid");
        return TypingReplyJson(op != 0 ? state.VisitorTypingFor(op, userId) : TypingView{});
    }
    case Endpoint::OpToUserMsg: {
        const int userId = Id(form, "userid");
        return ActionReplyJson(op != 0 && state.OperatorSays(op, userId, Value(form, "msg")));
    }
    case Endpoint::CloseDialog: {
        const int userId = Id(form, "userid");
        return ActionReplyJson(op != 0 && state.CloseDialog(op, userId));
    }
    case Endpoint::BlockUser: {
        const int userId = Id(form, "userid");
        return ActionReplyJson(op != 0 && state.BlockVisitor(op, userId));
    }
    case Endpoint::SaveUserComment: {
        const int userId = Id(form, "userid");
        // The braces fill the card by position, so the values must stay in this order.
        const VisitorCard card{Value(form, "name"), Value(form, "phone"), Value(form, "email"),
                               Value(form, "comment")};
        return ActionReplyJson(op != 0 && state.SaveVisitorCard(op, userId, card));
    }
    case Endpoint::RedirectDialog: {
        const int userId = Id(form, "userid");
        const int toOperator = Id(form, "opid");
        return ActionReplyJson(op != 0 && state.RedirectDialog(op, userId, toOperator));
    }
    case Endpoint::DeleteSite: {
        const int siteId = Id(form, "siteid");
        return ActionReplyJson(op != 0 && state.DeleteSite(op, siteId));
    }
    case Endpoint::StartOpToUserDialog: {
        const int userId = Id(form, "userid");
        return HistoryReplyJson(op != 0 ? state.StartDialog(op, userId)
                                        : std::vector<MessageView>{});
    }
    }
    return {};
}

} // namespace

bool IsServiceEndpoint(std::string_view path) {
    return FindContract(path) != nullptr;
}

// An unknown path gives an empty list. For the sign-in, any count other than 1 gets the full list,
// so a request with two fields is measured against all three.
std::vector<ExpectedField> ExpectedFieldsOf(std::string_view path, size_t fieldCount) {
    const Contract* contract = FindContract(path);
    if (!contract)
        return {};
    if (contract->endpoint == Endpoint::LoginOperator && fieldCount == 1)
        return {contract->fields.front()}; // the automatic sign-in sends the cookie alone
    return contract->fields;
}

ServiceAnswer AnswerServiceRequest(ServiceState& state, std::string_view path,
                                   std::string_view contentType, std::string_view body) {
    ServiceAnswer answer;
    const Contract* contract = FindContract(path);
    try {
        if (!contract) {
            answer.status = 404;
            throw Rejection("no such endpoint");
        }
        // Stored before the check, so that a rejected request still hands its decoded fields to
        // the caller.
        answer.form = DecodeForm(contentType, body);
        const std::string error =
            CheckFields(answer.form, ExpectedFieldsOf(path, answer.form.fields.size()));
        if (!error.empty())
            throw Rejection(error);
        answer.body = Answer(state, *contract, answer);
    } catch (const Rejection& rejection) {
        // The 404 set before the throw is kept; other rejections still have the initial 200 here
        // and become 400.
        if (answer.status == 200)
            answer.status = 400;
        answer.error = OneLine(rejection.reason);
        answer.contentType = "text/plain; charset=utf-8";
        answer.body = answer.error + "\n";
    }
    return answer;
}

// The digit test keeps out "", "-", "+5" and " 5", and from_chars then reports values outside int:
// "2147483648" passes the first test and fails the second. Leading zeros are accepted, so "007"
// gives 7.
std::optional<int> ParseDecimalId(std::string_view text) {
    const size_t digitsFrom = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == digitsFrom ||
        text.find_first_not_of("0123456789", digitsFrom) != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads the text once from left to right, with "at" as the position, and accepts no spaces, no
// other member order and no escapes. "[]" gives an empty list. The error is written only on
// failure and counts entries from 1.
std::optional<std::vector<DialogTime>> ParseUsersMsgTime(std::string_view text,
                                                         std::string& error) {
    std::vector<DialogTime> dialogs;
    size_t at = 0;
    // Moves on only after a match, so a failed try can be followed by another at the same place,
    // as with "]" and then ",". Because of that, "at" stays within the text and substr does not
    // throw.
    auto literal = [&](std::string_view expected) {
        if (text.substr(at, expected.size()) != expected)
            return false;
        at += expected.size();
        return true;
    };
    // Stops on the quote without consuming it, since the literal that follows begins with that
    // quote. In {"userid":"7","lastmsgtime":""} the id is "7" and the time is empty.
    auto upToQuote = [&](std::string_view& value) {
        const size_t quote = text.find('"', at);
        if (quote == std::string_view::npos)
            return false;
        value = text.substr(at, quote - at);
        at = quote;
        return true;
    };
    if (!literal("[")) {
        error = "does not start with \"[\"";
        return std::nullopt;
    }
    if (!literal("]")) {
        while (true) {
            const std::string entry = "entry " + std::to_string(dialogs.size() + 1);
            std::string_view id;
            std::string_view time;
            if (!literal(R"({"userid":")") || !upToQuote(id) || !literal(R"(","lastmsgtime":")") ||
                !upToQuote(time) || !literal(R"("})")) {
                error = entry + " is not {\"userid\":\"ID\",\"lastmsgtime\":\"TIME\"}";
                return std::nullopt;
            }
            DialogTime dialog;
            const std::optional<int> userId = ParseDecimalId(id);
            if (!userId) {
                error = entry + ": userid is not a decimal integer";
                return std::nullopt;
            }
            dialog.userId = *userId;
            // An empty time leaves lastMsgTime unset, which ServiceState::Update takes as no
            // message received yet.
            if (!time.empty()) {
                dialog.lastMsgTime = ParseServiceTime(time);
                if (!dialog.lastMsgTime) {
                    error = entry + ": lastmsgtime is not a service time";
                    return std::nullopt;
                }
            }
            dialogs.push_back(dialog);
            if (literal("]"))
                break;
            // A comma must lead to another entry: a list that ends in ",]" after its first entry
            // fails in the next round, as "entry 2".
            if (!literal(",")) {
                error = entry + " is followed by neither \",\" nor \"]\"";
                return std::nullopt;
            }
        }
    }
    if (at != text.size()) {
        error = "text after the closing \"]\"";
        return std::nullopt;
    }
    return dialogs;
}

// Cuts at 300 bytes, moving back to the start of a character when the cut would split one. If a
// two-byte letter begins at byte 299, the cut moves from 300 to 299 and the letter is dropped
// whole. With the dots the result has at most 303 bytes.
std::string OneLine(std::string_view text) {
    constexpr size_t MaxLength = 300;
    size_t length = std::min(text.size(), MaxLength);
    while (length < text.size() && length > 0 && (text[length] & 0xC0) == 0x80)
        --length; // not inside a UTF-8 sequence
    std::string line;
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative and be
    // taken for control characters.
    for (const char c : text.substr(0, length))
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    if (length < text.size())
        line += "...";
    return line;
}

} // namespace devservice
