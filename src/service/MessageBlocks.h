#pragma once

#include <QString>
#include <QStringList>

namespace chat {

// A dialog's messages are one text: the opener, one block per message, the closer.
inline constexpr QLatin1StringView MarkupOpener{
    "<div class=\"style7\" id=\"chatform\"><div id=\"mainform\" "
    "style=\"transform: translateY(0px);\" height=\"100%\">"};
inline constexpr QLatin1StringView MarkupCloser{"</div></div>"};

enum class BlockKind {
    Visitor,  // grey bubble on the right, class style9
    Operator, // green bubble on the left, class style8
};

// Escapes &, <, >, " and ' and then restores the escaped "<br>", so a visitor's text never
// becomes markup but line breaks survive; its bidi controls are shown, not obeyed
// (ShownVisitorText).
QString EscapeMessageText(const QString& text);

// timeText goes in unescaped: it is always digits, "-", ":" and a space.
QString MessageBlock(BlockKind kind, const QString& timeText, const QString& text);
QString SentBlock(const QString& timeText, const QString& operatorName, const QString& text);

// Drops exactly the last 12 characters (the closer, in whatever letter case the browser wrote
// it), appends the blocks and a fresh closer. A markup moved in grows where it lies: a long
// conversation is not copied for every message.
QString AddBlocks(QString markup, const QString& blocks);

// What the input of a new dialog holds, ready to be sent.
inline const QString Greeting = QStringLiteral("Здравствуйте, чем я могу вам помочь?");

// The markup of a dialog without messages.
QString EmptyMarkup();

// The text the console sends for the lines of the input as it shows them: runs of backslashes
// become one, a backslash before a double quote goes, double and single quotes become "`", and
// each line is followed by "<br>".
QString OutgoingMessageText(const QStringList& shownLines);

// The line put under a sent block that the service did not take, or whose delivery it did not
// confirm (unconfirmed); a click on it sends that message again. mark tells the lines apart.
QString UndeliveredMark(int mark, bool unconfirmed);
// The markup without the line of that mark.
QString WithoutUndeliveredMark(const QString& markup, int mark);
// The first line of each visitor block of the markup, as plain text, in the order shown: what a
// notice outside the chat page quotes of the visitor's messages.
QStringList VisitorFirstLines(const QString& markup);

} // namespace chat
