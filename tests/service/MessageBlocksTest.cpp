#include "service/MessageBlocks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using chat::BlockKind;

namespace {

const QString T = u"2020-06-30 13:53:05"_s;

TEST(MessageBlocks, ThreeFormsCharacterForCharacter) {
    EXPECT_EQ(chat::MessageBlock(BlockKind::Visitor, T, u"hi"_s),
              u"<div class=\"style9\" title=\"2020-06-30 13:53:05\"><font size=\"2\" "
              u"color=\"#A0A0A0\" face=\"Arial\">2020-06-30 13:53:05</font><br>hi</div>"_s);
    EXPECT_EQ(chat::MessageBlock(BlockKind::Operator, T, u"hi"_s),
              u"<div class=\"style8\" title=\"2020-06-30 13:53:05\"><font size=\"2\" "
              u"color=\"#F0F0F0\" face=\"Arial\">2020-06-30 13:53:05</font><br>hi</div>"_s);
    EXPECT_EQ(chat::SentBlock(T, u"Анна"_s, u"hi"_s),
              u"<div class=\"style8\" title=\"2020-06-30 13:53:05\"><font size=\"2\" "
              u"color=\"#F0F0F0\" face=\"Arial\">2020-06-30 13:53:05</font><br><b>Анна</b><br>"
              u"hi</div>"_s);
}

TEST(MessageBlocks, EscapesTextButKeepsLineBreaks) {
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        {u"a<b>c"_s, u"a&lt;b&gt;c"_s},
        {u"one<br>two"_s, u"one<br>two"_s},
        {u"<b>x</b>"_s, u"&lt;b&gt;x&lt;/b&gt;"_s},
        {u"\"q\" & 'a'"_s, u"&quot;q&quot; &amp; &#39;a&#39;"_s},
        {u"&lt;br&gt;"_s, u"&amp;lt;br&amp;gt;"_s}, // already-escaped text stays text
        {u"<script>x()</script><br/>"_s, u"&lt;script&gt;x()&lt;/script&gt;&lt;br/&gt;"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat::EscapeMessageText(c.text), c.escaped) << c.text.toStdString();
    EXPECT_TRUE(
        chat::SentBlock(T, u"<i>op</i>"_s, u""_s).contains(u"<b>&lt;i&gt;op&lt;/i&gt;</b>"_s));
}

TEST(MessageBlocks, AddingReplacesExactlyTheLastTwelveCharacters) {
    const QString block = chat::MessageBlock(BlockKind::Visitor, T, u"x"_s);
    EXPECT_EQ(chat::EmptyMarkup(), chat::MarkupOpener + chat::MarkupCloser);
    EXPECT_EQ(chat::AddBlocks(chat::EmptyMarkup(), block),
              chat::MarkupOpener + block + chat::MarkupCloser);

    // The browser writes tags in its own case; the rule still drops just the closer.
    const QString fromBrowser =
        u"<DIV class=style7 id=chatform><DIV id=mainform style=\"TRANSFORM: translateY(-45px)\" "
        u"height=\"100%\">old</DIV></DIV>"_s;
    EXPECT_EQ(chat::AddBlocks(fromBrowser, block),
              u"<DIV class=style7 id=chatform><DIV id=mainform style=\"TRANSFORM: "
              u"translateY(-45px)\" height=\"100%\">old"_s +
                  block + u"</div></div>"_s);
    EXPECT_EQ(chat::AddBlocks(chat::AddBlocks(chat::EmptyMarkup(), block), block),
              chat::MarkupOpener + block + block + chat::MarkupCloser);
}

TEST(OutgoingMessage, QuotesAndBackslashesOfEachShownLine) {
    struct Case {
        QStringList lines;
        QString sent;
    };
    const Case cases[] = {
        {{u"Добрый день"_s, u"Заказ \"1532\""_s}, u"Добрый день<br>Заказ `1532`<br>"_s},
        {{u"a\\\\\\\"b"_s}, u"a`b<br>"_s}, // three backslashes and a quote: one "`"
        {{u"it's"_s}, u"it`s<br>"_s},
        {{u"C:\\\\\\\\dir\\\\x"_s}, u"C:\\dir\\x<br>"_s}, // every run of backslashes becomes one
        {{u""_s}, u"<br>"_s},
        {{}, u""_s}, // an empty input: an empty message
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat::OutgoingMessageText(c.lines), c.sent) << c.lines.join(u'|').toStdString();
}

} // namespace

namespace {

// Found by fuzzing: the mark's line was searched with a pattern, which finds nothing at all in
// a markup that holds a lone surrogate anywhere, so the line stayed under a message sent again.
TEST(UndeliveredMark, ComesOffWhateverTheOtherBlocksHold) {
    const QString mark = chat::UndeliveredMark(2, false);
    for (const QString& text : {u"plain"_s, u"a\xD800z"_s, u"&lt;div&gt; <br>"_s}) {
        const QString kept =
            chat::AddBlocks(chat::EmptyMarkup(), chat::MessageBlock(BlockKind::Visitor, T, text));
        const QString markup =
            chat::AddBlocks(chat::AddBlocks(kept, mark), chat::UndeliveredMark(3, true));
        EXPECT_EQ(chat::WithoutUndeliveredMark(markup, 2),
                  chat::AddBlocks(kept, chat::UndeliveredMark(3, true)))
            << text.toStdString();
        EXPECT_EQ(chat::WithoutUndeliveredMark(markup, 4), markup);
    }
}

// Found by fuzzing: the browser writes a no-break space of the text back as "&nbsp;", and the
// first line quoted from the page's markup showed that reference instead of the space.
TEST(VisitorFirstLines, ReadTheMarkupAsThePageWritesItBack) {
    const QString written =
        u"<div class=\"style7\" id=\"chatform\"><div id=\"mainform\" style=\"transform: "
        u"translateY(-45px);\" height=\"100%\"><div class=\"style9\" title=\"T\"><font size=\"2\" "
        u"color=\"#A0A0A0\" face=\"Arial\">T</font><br>5&nbsp;000 \"руб\" &amp;nbsp; "
        u"&lt;b&gt;<br>two</div></div></div>"_s;
    EXPECT_EQ(chat::VisitorFirstLines(written), QStringList{u"5\u00A0000 \"руб\" &nbsp; <b>"_s});
}

} // namespace
