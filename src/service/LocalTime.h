#pragma once

#include <QString>

// "yyyy-mm-dd hh:nn:ss" in UTC moved to local standard time by the system's base bias, written
// the same way, or the date alone at exactly midnight. Throws ReplyError on any other text.
QString ToLocalTime(const QString& serviceTime);
