#include "service/LocalTime.h"

#include "platform/TimeZone.h"
#include "service/ReplyError.h"

#include <QDate>

namespace {

constexpr qint64 DaySeconds = 86400;
constexpr qint64 UnixEpochJulianDay = 2440588;

// The number that text[from, from + count) writes in ASCII digits, or -1.
int Number(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (const QChar c : text.sliced(from, count)) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

void AppendTwoDigits(QString& text, int value) {
    text += QChar(char16_t(u'0' + value / 10));
    text += QChar(char16_t(u'0' + value % 10));
}

struct ServiceTime {
    QDate date;
    int secondOfDay = 0;

    qint64 UnixSeconds() const {
        return (date.toJulianDay() - UnixEpochJulianDay) * DaySeconds + secondOfDay;
    }
};

// Read and written by hand: the readers convert the time of every message of a reply, and a
// pattern with Qt's date formatting cost more than all the rest of a message.
ServiceTime ReadServiceTime(const QString& serviceTime) {
    const QStringView t = serviceTime;
    const bool form = t.size() == 19 && t[4] == u'-' && t[7] == u'-' && t[10] == u' ' &&
                      t[13] == u':' && t[16] == u':';
    const int year = form ? Number(t, 0, 4) : -1;
    const int month = form ? Number(t, 5, 2) : -1;
    const int day = form ? Number(t, 8, 2) : -1;
    const int hour = form ? Number(t, 11, 2) : -1;
    const int minute = form ? Number(t, 14, 2) : -1;
    const int second = form ? Number(t, 17, 2) : -1;
    const QDate date = year >= 0 && month >= 0 && day >= 0 ? QDate(year, month, day) : QDate();
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        throw ReplyError("not a service time: \"" + serviceTime.left(40).toStdString() + '"');
    return {date, hour * 3600 + minute * 60 + second};
}

} // namespace

QString ToLocalTime(const QString& serviceTime) {
    platform::ReloadLocalZone();
    return ToLocalTimeInLoadedZone(serviceTime);
}

QString ToLocalTimeInLoadedZone(const QString& serviceTime) {
    const ServiceTime utc = ReadServiceTime(serviceTime);

    // Seconds from the start of the UTC date to the local time; whole days carry into the date.
    const qint64 shifted = utc.secondOfDay + platform::LocalOffsetSeconds(utc.UnixSeconds());
    const qint64 daySeconds = ((shifted % DaySeconds) + DaySeconds) % DaySeconds;
    const QDate local = utc.date.addDays((shifted - daySeconds) / DaySeconds);
    int localYear = 0, localMonth = 0, localDay = 0;
    local.getDate(&localYear, &localMonth, &localDay);
    // Beyond these years the local time has no form of four digits to be written in.
    if (localYear < 1 || localYear > 9999)
        throw ReplyError("service time out of range: \"" + serviceTime.toStdString() + '"');

    QString text;
    text.reserve(20);
    text += QString::number(localYear).rightJustified(4, u'0');
    text += u'-';
    AppendTwoDigits(text, localMonth);
    text += u'-';
    AppendTwoDigits(text, localDay);
    if (daySeconds == 0)
        return text;
    text += u' ';
    AppendTwoDigits(text, int(daySeconds / 3600));
    text += u':';
    AppendTwoDigits(text, int(daySeconds / 60 % 60));
    text += u':';
    AppendTwoDigits(text, int(daySeconds % 60));
    return text;
}

qint64 MinutesBetween(const QString& serviceTime, const QString& otherServiceTime) {
    const qint64 seconds = ReadServiceTime(otherServiceTime).UnixSeconds() -
                           ReadServiceTime(serviceTime).UnixSeconds();
    return std::abs(seconds) / 60;
}
