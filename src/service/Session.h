#pragma once

#include "service/Records.h"

#include <QString>

// What a sign-in gives the console: the sign-in cookie that every request carries as
// "cookies", and the account's sites. The program owns the one session and hands it to what
// needs it; only the sign-in and the sign-out change it.
struct Session {
    QString CookieValue = QStringLiteral("0");
    TSitesArray SitesList;

    bool SignedIn() const { return CookieValue != u"0"; }
};
