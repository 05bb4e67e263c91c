/*
 * Derives a visitor's state from its operator, dialog counter and last visit, and tests the same
 * fields against the filter captions. The time rules go through MinutesSinceVisit, which turns an
 * unreadable time into nullopt and leaves each caller to decide what that means. Captions are
 * compared as whole texts, so they must match the menu's wording exactly.
 */
#include "pages/VisitorState.h"

#include "service/LocalTime.h"
#include "service/ReplyError.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

QString CurrentServiceTime() {
    return ServiceTimeOf(QDateTime::currentDateTimeUtc());
}

QString ServiceTimeOf(const QDateTime& moment) {
    return moment.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

std::optional<qint64> MinutesSinceVisit(const QString& visittime, const QString& now) {
    try {
        return MinutesBetween(visittime, now);
    } catch (const ReplyError&) {
        return std::nullopt;
    }
}

// The order decides: an operator wins over a zero counter, and the age counts only after both.
// Without an operator and with dialogscnt "3", an age of 1 minute gives DialogRequest and 2 gives
// Missed.
VisitorState StateOf(const TUserSB& usb, const ServiceClock& now) {
    if (!usb.opname.isEmpty())
        return VisitorState::InChat;
    if (usb.dialogscnt == u"0"_s)
        return VisitorState::NewVisitor;
    const std::optional<qint64> minutes = MinutesSinceVisit(usb.visittime, now());
    if (!minutes || *minutes <= 1)
        return VisitorState::DialogRequest;
    return VisitorState::Missed;
}

bool PassesStateFilter(const TUserSB& usb, const QString& stateChoice, const ServiceClock& now) {
    if (stateChoice == u"Все посетители"_s)
        return true;
    if (stateChoice == u"В чате"_s)
        return !usb.opname.isEmpty();
    if (stateChoice == u"Новые посетители"_s)
        return usb.opname.isEmpty() && usb.dialogscnt == u"0"_s;
    if (stateChoice == u"Пропущенные обращения"_s) {
        const std::optional<qint64> minutes = MinutesSinceVisit(usb.visittime, now());
        return minutes && *minutes >= 2;
    }
    if (stateChoice == u"Запрос диалога"_s) {
        if (!usb.opname.isEmpty())
            return false;
        const std::optional<qint64> minutes = MinutesSinceVisit(usb.visittime, now());
        return minutes && *minutes == 0;
    }
    return false;
}

bool PassesSiteFilter(const TUserSB& usb, const QString& siteChoice) {
    return siteChoice == u"Все сайты"_s || siteChoice == usb.urlto;
}
