/*
 * Builds a dialog's markup as plain strings and reads parts of it back. Message texts and operator
 * names pass through EscapeMessageText before they enter a block, and AddBlocks joins finished
 * blocks to a markup that starts as EmptyMarkup. VisitorFirstLines and WithoutUndeliveredMark
 * search for literal tags, so they depend on the exact wording that BlockHead and UndeliveredMark
 * write. OutgoingMessageText stands apart: it prepares input lines for sending, not for the page.
 */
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
    // Only the exact lower-case form comes back: "a<br>b" keeps its break, while "<BR>" stays
    // visible text. A typed "&lt;br&gt;" does not match either, since its "&" has already become
    // "&amp;".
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

QString AddBlocks(QString markup, const QString& blocks) {
    // The tail is cut by length and not compared, so the markup must already end in a closer. An
    // empty markup loses nothing and comes out without an opener.
    markup.chop(qMin<qsizetype>(MarkupCloser.size(), markup.size()));
    markup += blocks;
    markup += MarkupCloser;
    return markup;
}

QString EmptyMarkup() {
    return MarkupOpener + MarkupCloser;
}

QString OutgoingMessageText(const QStringList& shownLines) {
    QString text;
    for (QString line : shownLines) {
        // One pass only halves a run: four backslashes become two, so it repeats until no pair is
        // left.
        while (line.contains(u"\\\\"_s))
            line.replace(u"\\\\"_s, u"\\"_s);
        // Has to come before double quotes turn into backticks, or this pair would no longer be
        // found and the backslash would be sent.
        while (line.contains(u"\\\""_s))
            line.replace(u"\\\""_s, u"\""_s);
        line.replace(u'"', u'`');
        line.replace(u'\'', u'`');
        text += line + u"<br>"_s;
    }
    return text;
}

QString UndeliveredMark(int mark, bool unconfirmed) {
    return u"<div class=\"undelivered\" data-mark=\""_s + QString::number(mark) + u"\">"_s +
           (unconfirmed ? u"Доставка не подтверждена. Нажмите, чтобы отправить ещё раз"_s
                        : u"Не доставлено. Нажмите, чтобы отправить ещё раз"_s) +
           u"</div>"_s;
}

QString WithoutUndeliveredMark(const QString& markup, int mark) {
    // As the console wrote it, or as the page wrote it back: the mark holds text only. Plain
    // search, as a pattern finds nothing in a text that holds a lone surrogate anywhere.
    const QString head =
        u"<div class=\"undelivered\" data-mark=\""_s + QString::number(mark) + u"\">"_s;
    const QString end = u"</div>"_s;
    QString without = markup;
    // The head ends with the quote and bracket after the number, so mark 1 does not match mark 12.
    // After a removal the search goes on from the same index, where the following text has moved
    // up.
    for (qsizetype at = without.indexOf(head); at >= 0; at = without.indexOf(head, at)) {
        const qsizetype close = without.indexOf(u'<', at + head.size());
        if (close >= 0 && QStringView(without).sliced(close).startsWith(end))
            without.remove(at, close + end.size() - at);
        else
            at += head.size();
    }
    return without;
}

QStringList VisitorFirstLines(const QString& markup) {
    const QString head = u"<div class=\"style9\""_s;
    const QString textStart = u"</font><br>"_s;
    QStringList lines;
    for (qsizetype at = markup.indexOf(head); at >= 0; at = markup.indexOf(head, at + 1)) {
        const qsizetype start = markup.indexOf(textStart, at);
        // With no text start after this block, no later block can have one either.
        if (start < 0)
            break;
        const qsizetype from = start + textStart.size();
        const qsizetype end = markup.indexOf(u"</div>"_s, from);
        QString line = markup.mid(from, end < 0 ? -1 : end - from);
        // For a message of one line indexOf gives -1, and left(-1) returns the whole string.
        line = line.left(line.indexOf(u"<br>"_s, 0, Qt::CaseInsensitive));
        // The reverse of EscapeMessageText, and of the browser's writing of a no-break space;
        // &amp; last, so that "&amp;lt;" stays "&lt;".
        line.replace(u"&lt;"_s, u"<"_s)
            .replace(u"&gt;"_s, u">"_s)
            .replace(u"&quot;"_s, u"\""_s)
            .replace(u"&#39;"_s, u"'"_s)
            .replace(u"&nbsp;"_s, QString(QChar(0xA0)))
            .replace(u"&amp;"_s, u"&"_s);
        lines.append(line.trimmed());
    }
    return lines;
}

} // namespace chat
