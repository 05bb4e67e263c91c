/*
 * Runs the helpers for busy controls, elided labels and multi-line boxes on real widgets and
 * checks what Qt then reports about them. Each test builds its own widgets, so the order of tests
 * does not matter.
 */
#include "widgets/UiHelpers.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(BusyControls, TakeNoClickAndGetTheirOwnCursorBack) {
    ClickableLabel button;
    button.setCursor(Qt::PointingHandCursor);
    MarkBusy(&button, true);
    EXPECT_TRUE(IsBusy(&button));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.cursor().shape(), Qt::BusyCursor);
    MarkBusy(&button, true); // twice busy is still busy, and still knows its cursor
    // One release undoes both marks, so the calls do not nest. Had the second mark saved the
    // cursor again, the busy one would come back here.
    MarkBusy(&button, false);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    // A control without a cursor of its own goes back to its parent's.
    QWidget window;
    QLabel plain(&window);
    MarkBusy(&plain, true);
    MarkBusy(&plain, false);
    // The attribute tells a cursor of the control's own from an inherited one; comparing shapes
    // could not.
    EXPECT_FALSE(plain.testAttribute(Qt::WA_SetCursor));
}

TEST(ElidedText, TheToolTipShowsOutsideTextAsItIs) {
    QLabel label;
    label.resize(40, 20);
    SetElidedText(&label, u"<b>Иван</b> & <i>Мария</i> набирают"_s);
    // Reads the tool tip as Qt shows rich text: tags left unescaped would be taken as markup and
    // vanish from the plain text.
    QTextDocument shown;
    shown.setHtml(label.toolTip());
    EXPECT_EQ(shown.toPlainText(), u"<b>Иван</b> & <i>Мария</i> набирают"_s);
    EXPECT_TRUE(label.text().endsWith(u"…"_s));
    SetElidedText(&label, {});
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(MemoText, ACommentLoadsAndSavesBackUnchanged) {
    struct Case {
        QString stored;
        QString shown;
    };
    // One closing line break is dropped for show and the others become "\n", so a text ending in
    // two breaks shows one.
    const Case cases[] = {
        {u"Звонить вечером\r\nПостоянный клиент\r\n"_s, u"Звонить вечером\nПостоянный клиент"_s},
        {u"одна строка"_s, u"одна строка"_s},
        {u"пустая строка в конце\r\n\r\n"_s, u"пустая строка в конце\n"_s},
        {u""_s, u""_s},
    };
    for (const Case& c : cases) {
        QPlainTextEdit memo;
        memo.setPlainText(MemoShownText(c.stored));
        EXPECT_EQ(memo.toPlainText(), c.shown) << c.stored.toStdString();
        // Saved and loaded again: the same text, however often.
        const QString saved = MemoLinesWithBreaks(&memo);
        memo.setPlainText(MemoShownText(saved));
        // Compared with the first save, so a closing break must not pile up with each round.
        EXPECT_EQ(MemoLinesWithBreaks(&memo), saved) << c.stored.toStdString();
    }
}

TEST(MemoText, LinesAsTheBoxShowsThem) {
    QPlainTextEdit memo;
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo.resize(120, 200);
    memo.show();
    memo.setPlainText(u"Здравствуйте\nЗаказ будет доставлен завтра утром курьером"_s);
    const QStringList lines = ShownLines(&memo);
    // Two paragraphs alone give two lines; a third can only come from wrapping in the narrow box.
    ASSERT_GT(lines.size(), 2) << "the long paragraph wraps";
    EXPECT_EQ(lines.first(), u"Здравствуйте"_s);
    // Joining with single spaces gives back the paragraph only if no line keeps the space it
    // wrapped at.
    EXPECT_EQ(lines.mid(1).join(u' '), u"Заказ будет доставлен завтра утром курьером"_s);
    memo.clear();
    EXPECT_TRUE(ShownLines(&memo).isEmpty());
}

} // namespace
