#include "service/LocalTime.h"

#include "platform/TimeZone.h"
#include "service/Readers.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString ToLocalTime(const QString& serviceTime) {
    static const QRegularExpression form(
        u"^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"_s);
    const QRegularExpressionMatch match = form.match(serviceTime);
    const auto part = [&](int i) { return match.captured(i).toInt(); };
    const QDate date = match.hasMatch() ? QDate(part(1), part(2), part(3)) : QDate();
    const QTime time = match.hasMatch() ? QTime(part(4), part(5), part(6)) : QTime();
    if (!date.isValid() || !time.isValid())
        throw ReplyError("not a service time: \"" + serviceTime.left(40).toStdString() + '"');

    const QDateTime local =
        QDateTime(date, time, Qt::UTC).addSecs(-qint64(platform::BaseBiasMinutes()) * 60);
    if (local.time() == QTime(0, 0))
        return local.date().toString(u"yyyy-MM-dd");
    return local.toString(u"yyyy-MM-dd hh:mm:ss");
}
