/*
 * Turns each call to the service into a form post described by one table. A Post function lists
 * its values as strings, FormOf() finds the endpoint's path and field names, and FieldsOf() pairs
 * names with values by position. The form then goes out through CallEndpoint(), which returns the
 * reply, or CallEndpointUnread(), which returns nothing. The sign-in with a stored cookie builds
 * its single field itself.
 */
#include "service/Endpoints.h"

#include <array>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr auto P = FieldEncoding::Plain;
constexpr auto U = FieldEncoding::Utf8;

// The order of the fields in these lists is the order in which callers must give the values.
// Endpoints that take the same fields share a list.
constexpr std::array<EndpointField, 3> loginFields{{{"cookies", P}, {"login", P}, {"password", P}}};
constexpr std::array<EndpointField, 2> statusFields{{{"cookies", P}, {"status", U}}};
constexpr std::array<EndpointField, 2> updateFields{{{"cookies", P}, {"usersmsgtime", P}}};
constexpr std::array<EndpointField, 3> opTypingFields{
    {{"cookies", P}, {"userid", P}, {"optyping", P}}};
constexpr std::array<EndpointField, 2> userIdFields{{{"cookies", P}, {"userid", P}}};
constexpr std::array<EndpointField, 3> messageFields{{{"cookies", P}, {"userid", P}, {"msg", U}}};
constexpr std::array<EndpointField, 6> cardFields{
    {{"cookies", P}, {"userid", P}, {"name", U}, {"phone", U}, {"email", U}, {"comment", U}}};
constexpr std::array<EndpointField, 3> redirectFields{{{"cookies", P}, {"userid", P}, {"opid", P}}};
constexpr std::array<EndpointField, 2> siteFields{{{"cookies", P}, {"siteid", P}}};

// Every endpoint that is called needs a row here, and the array's size must grow with the rows.
// Rows are found by their first member, so their order does not matter.
const std::array<EndpointForm, 12> endpointTable{{
    {Endpoint::LoginOperator, "/sitesusers/loginoperator.php", loginFields},
    {Endpoint::StatusOperator, "/sitesusers/statusoperator.php", statusFields},
    {Endpoint::UpdateOp, "/sitesusers/updateop.php", updateFields},
    {Endpoint::SetStatusOpTyping, "/sitesusers/setstatusoptying.php", opTypingFields},
    {Endpoint::GetStatusUsrTyping, "/sitesusers/getstatususrtying.php", userIdFields},
    {Endpoint::OpToUserMsg, "/sitesusers/optousermsg.php", messageFields},
    {Endpoint::CloseDialog, "/sitesusers/closedialog.php", userIdFields},
    {Endpoint::BlockUser, "/sitesusers/blockuser.php", userIdFields},
    {Endpoint::SaveUserComment, "/sitesusers/saveusercomment.php", cardFields},
    {Endpoint::RedirectDialog, "/sitesusers/redirectdialog.php", redirectFields},
    {Endpoint::DeleteSite, "/sitesusers/deletesite.php", siteFields},
    {Endpoint::StartOpToUserDialog, "/sitesusers/startoptouserdialog.php", userIdFields},
}};

QString Decimal(int32_t id) {
    return QString::number(id);
}

} // namespace

// The reference is to a row of the static table, so it stays valid while the program runs. A
// missing row is a programming error and throws.
const EndpointForm& FormOf(Endpoint endpoint) {
    for (const EndpointForm& row : endpointTable)
        if (row.endpoint == endpoint)
            return row;
    throw std::logic_error("endpoint missing from the table");
}

namespace {

QList<FormField> FieldsOf(const EndpointForm& row, const QStringList& values) {
    // Checked before anything is sent. Only the number is compared: two values in the wrong order
    // pass and go out under each other's names.
    if (values.size() != qsizetype(row.fields.size()))
        throw std::logic_error(std::string("wrong number of fields for ") + row.path);
    QList<FormField> fields;
    fields.reserve(values.size());
    for (size_t i = 0; i < row.fields.size(); ++i)
        fields.append({QString::fromLatin1(row.fields[i].name), values[qsizetype(i)],
                       row.fields[i].encoding});
    return fields;
}

} // namespace

ReplyText CallEndpoint(ServiceClient& client, Endpoint endpoint, const QStringList& values) {
    const EndpointForm& row = FormOf(endpoint);
    return PostToService(client, QString::fromLatin1(row.path), FieldsOf(row, values));
}

void CallEndpointUnread(ServiceClient& client, Endpoint endpoint, const QStringList& values) {
    const EndpointForm& row = FormOf(endpoint);
    PostToServiceUnread(client, QString::fromLatin1(row.path), FieldsOf(row, values));
}

// Builds a JSON array with the ids and times as strings. Ids 5 and 7 with times 10 and 20 give
// [{"userid":"5","lastmsgtime":"10"},{"userid":"7","lastmsgtime":"20"}], and no dialogs give [].
QString UsersMsgTimeText(const QList<DialogMessageTime>& dialogs) {
    QString text = u"["_s;
    for (const DialogMessageTime& dialog : dialogs)
        text += u"{\"userid\":\""_s + Decimal(dialog.id) + u"\",\"lastmsgtime\":\""_s +
                dialog.msgtime + u"\"},"_s;
    // Each entry ends in a comma, and the last one has to go. With no entries the chop would take
    // the opening bracket instead.
    if (!dialogs.isEmpty())
        text.chop(1);
    return text + u']';
}

// With no cookie to send yet, the cookies field still has to be filled, here with "0", because the
// endpoint's list has three fields.
QString PostSignInByHand(ServiceClient& client, const QString& login, const QString& password) {
    return CallEndpoint(client, Endpoint::LoginOperator, {u"0"_s, login, password}).Text();
}

QString PostSignInWithCookie(ServiceClient& client, const QString& storedCookie) {
    // Goes round CallEndpoint(), whose count check would throw for one value where the list has
    // three. The field's name still comes from the table, so cookies must stay first in that list.
    const EndpointForm& row = FormOf(Endpoint::LoginOperator);
    // The automatic sign-in sends the cookie alone.
    return PostToService(client, QString::fromLatin1(row.path),
                         {PlainField(QString::fromLatin1(row.fields[0].name), storedCookie)})
        .Text();
}

void PostOperatorStatus(ServiceClient& client, const QString& cookie, const QString& status) {
    CallEndpointUnread(client, Endpoint::StatusOperator, {cookie, status});
}

// Hands over the ReplyText itself, where the other functions that read a reply return its Text().
ReplyText PostUpdate(ServiceClient& client, const QString& cookie, const QString& usersMsgTime) {
    return CallEndpoint(client, Endpoint::UpdateOp, {cookie, usersMsgTime});
}

void PostOperatorTyping(ServiceClient& client, const QString& cookie, int32_t userId, bool typing) {
    // The flag goes out as the text "1" while the operator is typing and "0" otherwise.
    CallEndpointUnread(client, Endpoint::SetStatusOpTyping,
                       {cookie, Decimal(userId), typing ? u"1"_s : u"0"_s});
}

QString PostGetVisitorTyping(ServiceClient& client, const QString& cookie, int32_t userId) {
    return CallEndpoint(client, Endpoint::GetStatusUsrTyping, {cookie, Decimal(userId)}).Text();
}

void PostMessageToVisitor(ServiceClient& client, const QString& cookie, int32_t userId,
                          const QString& message) {
    CallEndpointUnread(client, Endpoint::OpToUserMsg, {cookie, Decimal(userId), message});
}

void PostCloseDialog(ServiceClient& client, const QString& cookie, int32_t userId) {
    CallEndpointUnread(client, Endpoint::CloseDialog, {cookie, Decimal(userId)});
}

void PostBlockVisitor(ServiceClient& client, const QString& cookie, int32_t userId) {
    CallEndpointUnread(client, Endpoint::BlockUser, {cookie, Decimal(userId)});
}

void PostSaveVisitorCard(ServiceClient& client, const QString& cookie, int32_t userId,
                         const QString& name, const QString& phone, const QString& email,
                         const QString& comment) {
    // The four texts have the same type, so neither the compiler nor the count check notices a
    // swap. They must follow the order of cardFields.
    CallEndpointUnread(client, Endpoint::SaveUserComment,
                       {cookie, Decimal(userId), name, phone, email, comment});
}

void PostRedirectDialog(ServiceClient& client, const QString& cookie, int32_t userId,
                        int32_t operatorId) {
    // The visitor comes first and the operator who takes over second, as in redirectFields. Both
    // are plain numbers, so a swap would go unnoticed here.
    CallEndpointUnread(client, Endpoint::RedirectDialog,
                       {cookie, Decimal(userId), Decimal(operatorId)});
}

void PostDeleteSite(ServiceClient& client, const QString& cookie, int32_t siteId) {
    CallEndpointUnread(client, Endpoint::DeleteSite, {cookie, Decimal(siteId)});
}

// Takes the same fields as closing or blocking, but the reply's text is returned to the caller.
QString PostStartDialog(ServiceClient& client, const QString& cookie, int32_t userId) {
    return CallEndpoint(client, Endpoint::StartOpToUserDialog, {cookie, Decimal(userId)}).Text();
}
