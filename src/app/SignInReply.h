#pragma once

#include "service/Records.h"

#include <QString>

// What an accepted sign-in reply carries for the console. Reading it first means a reply that
// cannot be read changes nothing.
struct SignInDetails {
    QString jpgname;
    QString name;
    TSitesArray sites;
};

// Throws ReplyError when "jpgname", "name" or "sites" is missing or malformed, or a site id is
// not a decimal integer.
SignInDetails ReadSignInReply(const QString& reply);

QString UserNotFoundMessage();
QString UnreadableReplyMessage();
// "Запомнить" could not be honoured: the cookie could not be kept protected.
QString CannotRememberMessage();
