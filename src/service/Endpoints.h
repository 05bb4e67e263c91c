#pragma once

#include "service/FormFields.h"
#include "service/ServiceClient.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <span>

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

struct EndpointField {
    const char* name;
    FieldEncoding encoding;
};

// Path under ServiceBase() and the form fields in the order they are sent; "cookies" is first.
struct EndpointForm {
    Endpoint endpoint;
    const char* path;
    std::span<const EndpointField> fields;
};

const EndpointForm& FormOf(Endpoint endpoint);

// Posts the endpoint's fields with these values, in the table's order, and returns the reply;
// throws ServiceFailure (or ReplyError when the reply cannot be decoded).
ReplyText CallEndpoint(ServiceClient& client, Endpoint endpoint, const QStringList& values);
// The same for an endpoint whose reply is not read.
void CallEndpointUnread(ServiceClient& client, Endpoint endpoint, const QStringList& values);

// The "usersmsgtime" document: each dialog's id and last message time, in list order.
struct DialogMessageTime {
    int32_t id = 0;
    QString msgtime;
};
QString UsersMsgTimeText(const QList<DialogMessageTime>& dialogs);

// One call per endpoint. All but the sign-ins send the session's cookie as "cookies".
QString PostSignInByHand(ServiceClient& client, const QString& login, const QString& password);
QString PostSignInWithCookie(ServiceClient& client, const QString& storedCookie);
void PostOperatorStatus(ServiceClient& client, const QString& cookie, const QString& status);
ReplyText PostUpdate(ServiceClient& client, const QString& cookie, const QString& usersMsgTime);
void PostOperatorTyping(ServiceClient& client, const QString& cookie, int32_t userId, bool typing);
QString PostGetVisitorTyping(ServiceClient& client, const QString& cookie, int32_t userId);
void PostMessageToVisitor(ServiceClient& client, const QString& cookie, int32_t userId,
                          const QString& message);
void PostCloseDialog(ServiceClient& client, const QString& cookie, int32_t userId);
void PostBlockVisitor(ServiceClient& client, const QString& cookie, int32_t userId);
void PostSaveVisitorCard(ServiceClient& client, const QString& cookie, int32_t userId,
                         const QString& name, const QString& phone, const QString& email,
                         const QString& comment);
void PostRedirectDialog(ServiceClient& client, const QString& cookie, int32_t userId,
                        int32_t operatorId);
void PostDeleteSite(ServiceClient& client, const QString& cookie, int32_t siteId);
QString PostStartDialog(ServiceClient& client, const QString& cookie, int32_t userId);
