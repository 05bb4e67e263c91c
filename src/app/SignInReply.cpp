/*
 * Turns the text of a sign-in reply into a record and supplies the messages for sign-ins that fail
 * or cannot be remembered.
 */
#include "app/SignInReply.h"

#include "service/Readers.h"

using namespace Qt::StringLiterals;

SignInDetails ReadSignInReply(const QString& reply) {
    // Filled locally, so an exception at any field hands the caller no half-read record.
    SignInDetails details;
    details.jpgname = GetJsonString(reply, "jpgname");
    details.name = GetJsonString(reply, "name");
    ParseSites(reply, details.sites);
    return details;
}

QString UserNotFoundMessage() {
    return u"Пользователь не найден!"_s;
}

QString UnreadableReplyMessage() {
    return u"Не удалось прочитать ответ сервера. Вход не выполнен."_s;
}

QString CannotRememberMessage() {
    return u"Не удалось запомнить вход на этом компьютере: при следующем запуске войдите снова."_s;
}
