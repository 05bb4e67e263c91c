#pragma once

#include "service/Records.h"

#include <QString>

#include <functional>
#include <optional>

class QDateTime;

// The current time as the service writes its times (UTC, "yyyy-mm-dd hh:nn:ss"); the visitors
// page takes it from here so that tests can set the time.
using ServiceClock = std::function<QString()>;
QString CurrentServiceTime();
// The moment in UTC, written as the service writes its times.
QString ServiceTimeOf(const QDateTime& moment);

// What the state picture of a visitor row shows.
enum class VisitorState { InChat, NewVisitor, DialogRequest, Missed };

// Whole minutes between the visitor's last visit and now, both read as UTC so that no zone or
// summer time enters; nullopt when either is not a service time.
std::optional<qint64> MinutesSinceVisit(const QString& visittime, const QString& now);

// The state rule. A visitor without operator who asked for a dialog at a time that cannot be
// read is shown as asking: nothing says the request was missed.
VisitorState StateOf(const TUserSB& usb, const ServiceClock& now);

// The state filter for the caption of Label25. The clock is read only when a time test is
// reached; an unreadable visit time passes neither time test. An unknown caption lets nobody
// through.
bool PassesStateFilter(const TUserSB& usb, const QString& stateChoice, const ServiceClock& now);

// The site filter for the caption of Label26: the exact domain, or "Все сайты".
bool PassesSiteFilter(const TUserSB& usb, const QString& siteChoice);
