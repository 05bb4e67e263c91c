#include "service/MessageBlocks.h"

#include "service/VisitorText.h"

using namespace Qt::StringLiterals;

namespace chat {

QString EscapeMessageText(const QString& text) {
    const QString shown = ShownVisitorText(text);
    QString escaped;
    escaped.reserve(shown.size() + shown.size() / 8);
    for (QChar c : shown) {
        switch (c.unicode()) {
        case u'&':
            escaped += u"&amp;"_s;
            break;
        case u'<':
            escaped += u"&lt;"_s;
            break;
        case u'>':
            escaped += u"&gt;"_s;
            break;
        case u'"':
            escaped += u"&quot;"_s;
            break;
        case u'\'':
            escaped += u"&#39;"_s;
            break;
        default:
            escaped += c;
        }
    }
    escaped.replace(u"&lt;br&gt;"_s, u"<br>"_s);
    return escaped;
}

namespace {

QString BlockHead(BlockKind kind, const QString& timeText) {
    const bool visitor = kind == BlockKind::Visitor;
    return (visitor ? u"<div class=\"style9\" title=\""_s : u"<div class=\"style8\" title=\""_s) +
           timeText +
           (visitor ? u"\"><font size=\"2\" color=\"#A0A0A0\" face=\"Arial\">"_s
                    : u"\"><font size=\"2\" color=\"#F0F0F0\" face=\"Arial\">"_s) +
           timeText + u"</font><br>"_s;
}

} // namespace

QString MessageBlock(BlockKind kind, const QString& timeText, const QString& text) {
    return BlockHead(kind, timeText) + EscapeMessageText(text) + u"</div>"_s;
}

QString SentBlock(const QString& timeText, const QString& operatorName, const QString& text) {
    return BlockHead(BlockKind::Operator, timeText) + u"<b>"_s + EscapeMessageText(operatorName) +
           u"</b><br>"_s + EscapeMessageText(text) + u"</div>"_s;
}

QString AddBlocks(const QString& markup, const QString& blocks) {
    return markup.chopped(qMin<qsizetype>(MarkupCloser.size(), markup.size())) + blocks +
           MarkupCloser;
}

QString EmptyMarkup() {
    return MarkupOpener + MarkupCloser;
}

QString OutgoingMessageText(const QStringList& shownLines) {
    QString text;
    for (QString line : shownLines) {
        while (line.contains(u"\\\\"_s))
            line.replace(u"\\\\"_s, u"\\"_s);
        while (line.contains(u"\\\""_s))
            line.replace(u"\\\""_s, u"\""_s);
        line.replace(u'"', u'`');
        line.replace(u'\'', u'`');
        text += line + u"<br>"_s;
    }
    return text;
}

QString UndeliveredMark() {
    return u"<div class=\"undelivered\">Не доставлено. Нажмите, чтобы отправить ещё раз</div>"_s;
}

} // namespace chat
