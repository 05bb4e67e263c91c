#include "mainwindow/UpdateCycle.h"

#include "service/Readers.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTimer>

using namespace Qt::StringLiterals;

PresenceStep NextPresence(const QPoint& cursor, const QPoint& lastCursorPos, int32_t idleTicks,
                          const QString& label) {
    PresenceStep step{lastCursorPos, idleTicks, std::nullopt};
    if (cursor == lastCursorPos) {
        ++step.idleTicks;
        if (step.idleTicks > AwayAfterIdleTicks && label == OnlineStatus)
            step.newLabel = AwayStatus;
    } else {
        step.idleTicks = 0;
        step.lastCursorPos = cursor;
        if (label == AwayStatus)
            step.newLabel = OnlineStatus;
    }
    return step;
}

std::optional<bool> TypingSignal(const QString& text, const QString& lastText, int32_t sentState) {
    if (text != lastText && sentState != 1)
        return true;
    if (text == lastText && sentState != 2)
        return false;
    return std::nullopt;
}

UpdateReply ReadUpdateReply(const ReplyText& reply) {
    UpdateReply read;
    const auto readInto = [&reply](auto parse, auto& list, std::exception_ptr& error) {
        try {
            parse(reply, list);
        } catch (const ReplyError&) {
            error = std::current_exception();
        }
    };
    readInto(ParseOps, read.ops, read.opsError);
    readInto(ParseUsers, read.users, read.usersError);
    readInto(ParseDialogs, read.dialogs, read.dialogsError);
    readInto(ParseRequestDialogs, read.requests, read.requestsError);
    return read;
}

QString UnreachableLine(const QDateTime& since) {
    return u"Отсутствует связь с сервером с "_s + since.toString(u"HH:mm:ss"_s);
}

QString AttentionText(int unreadDialogs, int waitingRequests) {
    QStringList parts;
    if (unreadDialogs > 0)
        parts.append(u"непрочитанных: %1"_s.arg(unreadDialogs));
    if (waitingRequests > 0)
        parts.append(u"запросов: %1"_s.arg(waitingRequests));
    return parts.join(u", "_s);
}

QIcon MarkedIcon(const QIcon& icon) {
    QPixmap picture = icon.pixmap(32, 32);
    if (picture.isNull())
        picture = QPixmap(32, 32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    const int size = picture.width() / 2;
    painter.drawEllipse(picture.width() - size - 1, 1, size, size);
    painter.end();
    return QIcon(picture);
}

UpdateCycle::UpdateCycle(QObject* parent)
    : QObject(parent)
    , UpdateTimer(new QTimer(this))
    , CursorPos([] { return QCursor::pos(); })
    , Now([] { return QDateTime::currentDateTime(); }) {
    UpdateTimer->setInterval(1000);
}
