/*
 * Checks how visitor text is prepared for display: directional controls turn into visible [U+XXXX]
 * marks, and text that held one, or that has right-to-left letters, is wrapped in an isolate pair.
 * One test runs a table of inputs through ShownVisitorText; the other confirms that the chat's
 * builders apply the same treatment along with HTML escaping.
 */
#include "service/MessageBlocks.h"
#include "service/VisitorText.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The pair expected around isolated text. The same characters in the input become marks, so the
// real ones in a result can only be the wrapper's.
const QString Fsi = QString(QChar(0x2068));
const QString Pdi = QString(QChar(0x2069));

TEST(ShownVisitorText, ControlsShowAsMarksAndRightToLeftTextIsIsolated) {
    const struct {
        const char* label;
        QString text;
        QString shown;
    } cases[] = {
        {"plain Latin and Cyrillic stay as they are", u"Гость 7 (guest)"_s, u"Гость 7 (guest)"_s},
        {"empty", QString(), QString()},
        {"an override cannot turn evil into live", u"\u202Eevil"_s, Fsi + u"[U+202E]evil"_s + Pdi},
        {"every embedding, override and isolate control",
         u"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j"_s,
         Fsi +
             u"a[U+202A]b[U+202B]c[U+202C]d[U+202D]e[U+202E]f[U+2066]g[U+2067]h[U+2068]i[U+2069]j"_s +
             Pdi},
        {"a right-to-left name keeps its letters, isolated", u"שלום 12"_s,
         Fsi + u"שלום 12"_s + Pdi},
        {"Arabic", u"مرحبا"_s, Fsi + u"مرحبا"_s + Pdi},
        {"right-to-left outside the basic plane", u"x\U00010900y"_s, Fsi + u"x\U00010900y"_s + Pdi},
        {"a left-to-right mark alone is harmless", u"a\u200Eb"_s, u"a\u200Eb"_s},
        {"emoji are not right-to-left", u"hi \U0001F600"_s, u"hi \U0001F600"_s},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the label tells which row failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShownVisitorText(c.text), c.shown);
    }
}

TEST(ShownVisitorText, ChatBlocksShowTheControlsAndStillEscape) {
    const QString escaped = chat::EscapeMessageText(u"<b>\u202Eevil</b><br>ok"_s);
    // The b tags become entities while the br stays a line break, and one isolate pair encloses
    // the whole message.
    EXPECT_EQ(escaped, Fsi + u"&lt;b&gt;[U+202E]evil&lt;/b&gt;<br>ok"_s + Pdi);
    EXPECT_FALSE(
        chat::MessageBlock(chat::BlockKind::Visitor, u"2020-06-30 13:53:05"_s, u"\u2067x\u2069"_s)
            .contains(QChar(0x2067)));
}

} // namespace
