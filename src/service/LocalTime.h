#pragma once

#include <QString>

// "yyyy-mm-dd hh:nn:ss" in UTC moved to local standard time by the system's base bias, written
// the same way, or the date alone at exactly midnight. Throws ReplyError on any other text.
QString ToLocalTime(const QString& serviceTime);

// The same with the bias given (minutes, UTC = local + bias): a reader asks the system once per
// reply rather than once per message.
QString ToLocalTime(const QString& serviceTime, int baseBiasMinutes);
