/*
 * Checks menu items that the application paints itself, by their pixels and by their captions. For
 * the look, a menu is rendered into an image and the rectangles of its items are sampled; for the
 * captions, items are read back with ItemCaption. Items enter through AddOwnerDrawnItem, where the
 * caption "-" makes a separator and the last argument is called with the item that was triggered.
 */
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QColor Selected(0xED, 0xED, 0xED);
const QColor Plain(0xFF, 0xFF, 0xFF);
const QColor Caption(0x4E, 0xA8, 0xDD);

QImage Rendered(QMenu& menu) {
    // The menu is never popped up, so it must take its full size here before the image copies that
    // size.
    menu.adjustSize();
    QImage image(menu.size(), QImage::Format_ARGB32);
    // Black is none of the colours looked for, so a spot the menu leaves unpainted fails the
    // checks.
    image.fill(Qt::black);
    menu.render(&image);
    return image;
}

// Pixels of the caption colour inside rect.
int CaptionPixels(const QImage& image, const QRect& rect) {
    // Counts exact matches only: smoothed letter edges blend with the background and are left out.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixelColor(x, y) == Caption;
    }
    return count;
}

// Every pixel of rect that is not caption ink: the item's background.
bool BackgroundIs(const QImage& image, const QRect& rect, const QColor& colour) {
    // Caption ink fails this check as well, so callers pass strips that the text does not reach.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixelColor(x, y) != colour)
                return false;
        }
    }
    return true;
}

void ExpectFilterMenuLook(QMenu& menu) {
    QAction* first = AddOwnerDrawnItem(&menu, u"first-site.ru"_s, {});
    QAction* separator = AddOwnerDrawnItem(&menu, u"-"_s, {});
    QAction* second = AddOwnerDrawnItem(&menu, u"Все сайты"_s, {});
    ASSERT_TRUE(IsOwnerDrawn(&menu));
    // Highlights one item before rendering, so a single image shows both states.
    menu.setActiveAction(first);
    const QImage image = Rendered(menu);

    const QRect selected = menu.actionGeometry(first);
    const QRect plain = menu.actionGeometry(second);
    // An empty rectangle would pass BackgroundIs without one pixel being looked at.
    ASSERT_FALSE(selected.isEmpty());
    // The caption starts 10 pixels in and 2 down: the strips before it are pure background.
    EXPECT_TRUE(BackgroundIs(image, QRect(selected.left(), selected.top(), 10, selected.height()),
                             Selected));
    EXPECT_TRUE(BackgroundIs(image, QRect(plain.left(), plain.top(), plain.width(), 2), Plain));
    EXPECT_TRUE(BackgroundIs(image, QRect(plain.left(), plain.top(), 10, plain.height()), Plain));
    // QRect::right() is the last column inside: for left 0 and width 100 it is 99, and the sample
    // is at 98. This shows that the fill reaches the far corner.
    EXPECT_EQ(image.pixelColor(selected.right() - 1, selected.bottom()), Selected);
    EXPECT_EQ(image.pixelColor(plain.right() - 1, plain.bottom()), Plain);
    // Bold captions in the filter colour, in both states.
    EXPECT_GT(CaptionPixels(image, selected), 20);
    EXPECT_GT(CaptionPixels(image, plain), 20);
    // The separator is painted by the same hook: white, never highlighted.
    const QRect line = menu.actionGeometry(separator);
    ASSERT_FALSE(line.isEmpty());
    EXPECT_EQ(image.pixelColor(line.center()), Plain);
}

TEST(OwnerDrawnMenus, AMenuOfAnotherWindowGetsTheSameLook) {
    QMenu menu;
    ExpectFilterMenuLook(menu);
}

TEST(OwnerDrawnMenus, CaptionsStayExactlyAsSet) {
    QMenu menu;
    QStringList clicked;
    const auto record = [&](QAction* item) { clicked << ItemCaption(item); };
    // In the text of a QAction an ampersand marks the access key, so these captions survive only
    // if they are escaped on the way in and unescaped on the way out.
    const QStringList captions = {u"r&d.example.ru"_s, u"&&x"_s, u"Отдел & продажи"_s, u"-"_s};
    for (const QString& caption : captions)
        AddOwnerDrawnItem(&menu, caption, record);
    QStringList read;
    for (QAction* item : menu.actions())
        read << ItemCaption(item);
    EXPECT_EQ(read, captions);
    EXPECT_TRUE(menu.actions().last()->isSeparator());

    // An access key put in by the desktop is not part of the caption.
    menu.actions().first()->setText(u"&r&&d.example.ru"_s);
    // "&r" marks the access key and "&&" stands for one ampersand, which leaves "r&d".
    EXPECT_EQ(ItemCaption(menu.actions().first()), u"r&d.example.ru"_s);

    menu.actions().at(2)->trigger();
    EXPECT_EQ(clicked, QStringList({u"Отдел & продажи"_s}));
}

TEST(OwnerDrawnMenus, RemovingByCaptionTakesEveryDuplicate) {
    QMenu menu;
    for (const QString& caption : {u"a.ru"_s, u"b.ru"_s, u"a.ru"_s, u"a.ru"_s, u"-"_s})
        AddOwnerDrawnItem(&menu, caption, {});
    // Two of the duplicates are neighbours: a loop that removes an item and then steps on would
    // miss the second.
    RemoveItemsWithCaption(&menu, u"a.ru"_s);
    QStringList left;
    for (QAction* item : menu.actions())
        left << ItemCaption(item);
    EXPECT_EQ(left, QStringList({u"b.ru"_s, u"-"_s}));
}

} // namespace
