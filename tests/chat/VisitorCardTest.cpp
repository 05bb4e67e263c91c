/*
 * Checks the card of a visitor: where it opens, what it shows and when it goes away. The placement
 * rule is tested first through CardTopLeft over made-up screens, then through TForm7::ShowAt on
 * the real primary screen. The other tests fill the card with SetUserInfo and read its controls
 * back by their design names, or take the focus away to see the card hide. Each test builds its
 * own Session and card, so no state passes between them. The focus test needs a window system that
 * activates windows.
 */
#include "DesignControls.h"
#include "ProcessUntil.h"

#include "chat/Unit7.h"
#include "service/Session.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Before rounding to device pixels, the top is the smallest of the cursor's y, the screen's bottom
// less 458 and 60, and the work area's bottom less 458. The left is the smaller of the cursor's x
// and the work area's right edge less 180. The margin of 60 belongs to the screen alone: with a
// work area ending at 980 the card may touch its edge, at 980 - 458 = 522.
TEST(VisitorCard, IsPlacedAtTheCursorUnlessItWouldComeNearTheScreensBottomOrLeaveTheWorkArea) {
    struct Case {
        const char* label;
        QPoint cursor;
        QRect screen;
        QRect workArea;
        // Device pixels per logical pixel; the points and sizes here are logical. At 2 the top is
        // 540 - 458 - 60 = 22. At 1.5 the work area alone would allow 687 - 458 = 229, but 228 is
        // expected because of the rounding.
        qreal ratio;
        QPoint topLeft;
    };
    const QSize card(180, 458);
    const QRect fullHd(0, 0, 1920, 1080);
    // A 1080-pixel screen and the card's 458 pixels: 562 is the lowest top that keeps 60 free.
    const std::vector<Case> cases = {
        {"well above the bottom", {300, 200}, fullHd, fullHd, 1, {300, 200}},
        {"one pixel above the limit", {300, 561}, fullHd, fullHd, 1, {300, 561}},
        {"at the limit", {300, 562}, fullHd, fullHd, 1, {300, 562}},
        {"one pixel below it", {300, 563}, fullHd, fullHd, 1, {300, 562}},
        {"50 pixels above the bottom", {300, 1030}, fullHd, fullHd, 1, {300, 562}},
        {"at the right edge: flush with it", {1915, 100}, fullHd, fullHd, 1, {1740, 100}},
        {"just fits at the right", {1740, 100}, fullHd, fullHd, 1, {1740, 100}},
        {"a tall taskbar at the bottom: above it",
         {300, 563},
         fullHd,
         {0, 0, 1920, 980},
         1,
         {300, 522}},
        {"a taskbar at the right: left of it",
         {1800, 100},
         fullHd,
         {0, 0, 1860, 1080},
         1,
         {1680, 100}},
        {"the second screen's bottom right corner",
         {3150, 900},
         {1920, 0, 1280, 1024},
         {1920, 0, 1280, 1024},
         1,
         {3020, 506}},
        {"a screen left of and above the primary one",
         {-10, -100},
         {-1280, -1024, 1280, 1024},
         {-1280, -1024, 1280, 1024},
         1,
         {-180, -518}},
        {"200 %", {950, 300}, {0, 0, 960, 540}, {0, 0, 960, 516}, 2, {780, 22}},
        // 687 logical pixels end half-way through device pixel 1031: the card ends at 1030.
        {"150 %, a work area that ends inside a device pixel",
         {100, 500},
         {0, 0, 1280, 800},
         {0, 0, 1280, 687},
         1.5,
         {100, 228}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CardTopLeft(c.cursor, c.screen, c.workArea, card, c.ratio), c.topLeft);
    }
}

TEST(VisitorCard, OpensBorderlessAtTheCursorAndMovedUpNearTheBottom) {
    Session session;
    TForm7 card(session);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::bottom() is top + height - 1, hence the + 1 to reach the edge itself. On a 1080-pixel
    // screen at the origin the cursor is at 1030 and the card is expected at 562.
    card.ShowAt(QPoint(screen.left() + 40, screen.bottom() + 1 - 50));
    EXPECT_TRUE(card.isVisible());
    EXPECT_TRUE(card.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(card.size(), QSize(180, 458));
    // Holds while the work area ends at most 60 pixels above the screen's bottom; a taller taskbar
    // would push the card further up.
    EXPECT_EQ(card.pos(), QPoint(screen.left() + 40, screen.bottom() + 1 - 458 - 60));
}

TEST(VisitorCard, SetUserInfoShowsTheVisitorOrThePlaceholders) {
    Session session;
    TForm7 card(session);
    TUserSB1 known;
    known.id = 42;
    // The markup here and in urlfrom must come back as the same characters, not as formatting.
    known.name = u"<b>Пётр</b>"_s;
    known.phone = u"+7 900 000-00-00"_s;
    known.email = u"petr@example.ru"_s;
    known.comment = u"Звонить после 18:00"_s;
    known.ip = u"10.1.2.3"_s;
    known.urlfrom = u"https://search.example/?q=<i>x</i>"_s;
    known.urlto = u"shop.ru"_s;
    known.view = u"/catalog/page.html"_s;
    known.onsitetime = u"00:12:30"_s;
    known.pageviews = u"7"_s;
    known.visits = u"3"_s;
    TUserSB1 unknown;
    unknown.id = 43;
    unknown.ip = u"10.1.2.4"_s;

    struct Case {
        const char* label;
        TUserSB1 visitor;
        QStringList edits; // Edit1, Edit2, Edit3, Memo2
    };
    // The order matters: one card serves both cases, so the second would find any text that the
    // first had left behind.
    const std::vector<Case> cases = {
        {"everything known", known, {known.name, known.phone, known.email, known.comment}},
        {"nothing but the address", unknown, {QString(), QString(), QString(), QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        card.SetUserInfo(c.visitor);
        EXPECT_EQ(card.ShownUser(), c.visitor);
        const auto line = [&card](const QString& name) {
            return DesignControl<QLineEdit>(&card, name);
        };
        const auto comment = DesignControl<QPlainTextEdit>(&card, u"Memo2"_s);
        // A null QString equals an empty one in Qt, so QString() in the table matches the empty
        // text of a control.
        EXPECT_EQ(QStringList({line(u"Edit1"_s)->text(), line(u"Edit2"_s)->text(),
                               line(u"Edit3"_s)->text(), comment->toPlainText()}),
                  c.edits);
        // Empty fields show placeholders, greyed and not as text.
        EXPECT_EQ(
            QStringList({line(u"Edit1"_s)->placeholderText(), line(u"Edit2"_s)->placeholderText(),
                         line(u"Edit3"_s)->placeholderText(), comment->placeholderText()}),
            QStringList({u"Имя"_s, u"Телефон"_s, u"Email"_s, u"Добавить комментарий"_s}));
        std::vector<std::pair<QLabel*, QString>> labels;
        for (const auto& [name, text] :
             std::vector<std::pair<QString, QString>>{{u"Label7"_s, c.visitor.ip},
                                                      {u"Label9"_s, c.visitor.urlfrom},
                                                      {u"Label23"_s, c.visitor.urlto},
                                                      {u"Label11"_s, c.visitor.view},
                                                      {u"Label13"_s, c.visitor.onsitetime},
                                                      {u"Label15"_s, c.visitor.pageviews},
                                                      {u"Label17"_s, c.visitor.visits}})
            labels.emplace_back(DesignControl<QLabel>(&card, name), text);
        for (const auto& [label, text] : labels) {
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_EQ(label->text(), text);
            // Needed besides the text check: with Qt's default AutoText a label may render the
            // tags in urlfrom, while text() would still return the source unchanged.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

TEST(VisitorCard, HidesWhenItLosesTheFocus) {
    Session session;
    TForm7 card(session);
    card.ShowAt(QPoint(100, 100));
    // The card can lose the focus only after it has had it, so the test stops here if the card
    // never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));

    QWidget elsewhere;
    // The card covers x from 100 to 279, so this window does not overlap it.
    elsewhere.setGeometry(400, 100, 200, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    // Deactivation arrives as an event, so events have to be processed until the card has hidden.
    ASSERT_TRUE(ProcessUntil([&] { return card.isHidden(); }));

    // And it opens again at the next click.
    card.ShowAt(QPoint(120, 140));
    EXPECT_TRUE(card.isVisible());
    // The position is kept as given if the screen is at least 140 + 458 + 60 = 658 pixels high.
    EXPECT_EQ(card.pos(), QPoint(120, 140));
}

} // namespace
