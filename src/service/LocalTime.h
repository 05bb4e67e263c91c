#pragma once

#include <QString>

// "yyyy-mm-dd hh:nn:ss" in UTC as the local time of that instant in the system's zone, daylight
// saving included, written the same way, or the date alone at exactly midnight. Reads the zone
// afresh. Throws ReplyError on any other text.
QString ToLocalTime(const QString& serviceTime);

// The same in the zone as last read (platform::ReloadLocalZone): a reader reads the zone once per
// reply rather than once per message.
QString ToLocalTimeInLoadedZone(const QString& serviceTime);

// Whole minutes (rounded down) between two service times, both UTC, in either order; the zone
// plays no part. Throws ReplyError when either is not a service time.
qint64 MinutesBetween(const QString& serviceTime, const QString& otherServiceTime);
