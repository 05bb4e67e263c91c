#include "PageSheets.h"
#include "PaintLog.h"
#include "ProcessUntil.h"
#include "ServiceUnderTest.h"
#include "UsersReply.h"

#include "DemoData.h"
#include "RequestLog.h"

#include "pages/PictureService.h"
#include "pages/VisitorRowsModel.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "service/Readers.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

QPixmap Solid(const QColor& colour, const QSize& size) {
    QPixmap picture(size);
    // The content of a new pixmap is undefined until it is filled.
    picture.fill(colour);
    return picture;
}

// State pictures of one colour each, at the sizes of the main window's, so a pixel tells which
// one a row paints.
const QColor InDialogColour(0x00, 0xA0, 0x00);
const QColor VisitorColour(0x00, 0x00, 0xC0);
const QColor RequestColour(0xC0, 0x00, 0x00);
const QColor MissedColour(0xC0, 0x80, 0x00);

// The order is in chat, new visitor, dialog request, missed; a swap would show as a wrong pixel in
// the test that takes a visitor from one state to the next.
VisitorStatePictures StatePictures() {
    return {Solid(InDialogColour, {22, 20}), Solid(VisitorColour, {16, 16}),
            Solid(RequestColour, {17, 15}), Solid(MissedColour, {16, 16})};
}

const QColor Grey(0xEE, 0xEE, 0xEE);
const QColor White(0xFF, 0xFF, 0xFF);

// A visitor as the update reply brings it: on shop.ru, no operator, no request, here now.
TUserSB Visitor(int id) {
    TUserSB usb;
    usb.id = id;
    usb.name = u"Гость %1"_s.arg(id);
    usb.ip = u"10.0.0.%1"_s.arg(id);
    usb.urlto = u"shop.ru"_s;
    usb.view = u"/catalog/%1"_s.arg(id);
    usb.onsitetime = u"00:01:00"_s;
    usb.pageviews = u"1"_s;
    usb.visits = u"1"_s;
    usb.dialogscnt = u"0"_s;
    // This is 30 s before the fixture's clock, or 0 whole minutes, so a request by this visitor
    // counts as fresh until a test moves the clock.
    usb.visittime = u"2024-03-01 09:59:30"_s;
    return usb;
}

// The operator's name alone puts the visitor in chat; the request count stays "0".
TUserSB InChat(int id, const QString& opname = u"Анна"_s) {
    TUserSB usb = Visitor(id);
    usb.opname = opname;
    return usb;
}

class VisitorsPageTest : public testing::Test {
protected:
    void SetUp() override {
        // The page asks for the time through this hook, so a test moves time on by assigning now
        // before its next tick.
        page.Now = [this] { return now; };
        QObject::connect(&page, &VisitorsPage::noticeRaised,
                         [this](const QString& text) { notices << text; });
        page.AddSiteItem(u"shop.ru"_s);
        page.AddSiteItem(u"travel.ru"_s);
        page.EndFilterMenus();
        // The captions the main window's layout starts with.
        ChooseState(u"Все посетители"_s);
        // Both filters are set while the page has no entries, so no row is made and no notice is
        // raised before the test begins.
        ChooseSite(u"Все сайты"_s);
    }

    // One tick of the update cycle: every visitor in reply order, then the ones gone.
    void Tick(const TUsersSB& reply) { page.ShowVisitors(reply); }

    void ChooseState(const QString& caption) { Choose(page.AllUsers, caption); }
    void ChooseSite(const QString& caption) { Choose(page.UsersSites, caption); }

    // Goes through the menu's own action, as a user's click would, so the caption label, the
    // filter and the rows change together.
    static void Choose(QMenu* menu, const QString& caption) {
        for (QAction* item : menu->actions()) {
            if (ItemCaption(item) == caption) {
                item->trigger();
                return;
            }
        }
        // FAIL() leaves this function but not the test that called it, and it needs a function
        // returning void.
        FAIL() << "no item " << caption.toStdString();
    }

    // Ids in the order of the rows; set against EntryIds() they show whom the filters hide.
    QList<int> RowIds() const {
        QList<int> ids;
        for (int row = 0; row < page.Rows->rowCount(); ++row)
            ids << page.Rows->At(row).id;
        return ids;
    }

    QList<int> EntryIds() const {
        QList<int> ids;
        for (const TUserSB& entry : page.UsersList())
            ids << entry.id;
        return ids;
    }

    // The model's RowOf() gives -1 for an id without a row, so the visitor must be listed. The
    // reference points into the model: fetch it again after a tick that may add or remove rows.
    const VisitorRow& RowOf(int id) const { return page.Rows->At(page.Rows->RowOf(id)); }

    // What the rows look like in a scroll box as wide as the page.
    QImage Painted() const {
        page.ScrollBox4->setGeometry(0, 0, 940, 400);
        sheet->resize(940, 400);
        sheet->show();
        // Delivers the layout requests posted by the new size and rows. The image below takes its
        // size from the view, which has to be settled by then.
        QCoreApplication::sendPostedEvents();
        QImage image(page.RowsView->size(), QImage::Format_RGB32);
        // Black is neither of the row colours, so a spot the view leaves unpainted cannot pass for
        // background.
        image.fill(Qt::black);
        page.RowsView->render(&image);
        return image;
    }

    // x and y count from the row's own corner: row 1, y 8 is read at RowHeight + 8.
    static QColor Pixel(const QImage& image, int row, int x, int y) {
        return image.pixelColor(x, row * VisitorRowsView::RowHeight + y);
    }

    QString now = u"2024-03-01 10:00:00"_s;
    // The order of these members matters: page is built on sheet and pictures, so it is declared
    // after them and destroyed before them.
    std::unique_ptr<QWidget> sheet = VisitorsSheet();
    PictureService pictures;
    VisitorsPage page{sheet.get(), {}, StatePictures(), pictures};
    QStringList notices;
};

TEST_F(VisitorsPageTest, ANewVisitorGetsARowAnEntryAndOneNotice) {
    Tick({Visitor(1)});
    EXPECT_EQ(RowIds(), QList<int>{1});
    EXPECT_EQ(EntryIds(), QList<int>{1});
    EXPECT_EQ(notices, QStringList{u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s});
    EXPECT_EQ(page.ScrollBox4->widget(), page.RowsView);

    // Listed now: the same visitor again is a refresh, and an unchanged one tells nobody.
    notices.clear();
    // The spy starts after the first tick, so what it records comes from the refresh alone.
    QSignalSpy changed(page.Rows, &QAbstractItemModel::dataChanged);
    Tick({Visitor(1)});
    EXPECT_EQ(RowIds(), QList<int>{1});
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(changed.isEmpty());

    // A changed one updates its row and its entry.
    TUserSB moved = Visitor(1);
    moved.view = u"/basket"_s;
    moved.pageviews = u"2"_s;
    Tick({moved});
    // Two fields differ, yet the row is told once.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(RowOf(1).view, u"/basket"_s);
    EXPECT_EQ(RowOf(1).pageviews, u"2"_s);
    EXPECT_EQ(page.UsersList().at(0), moved);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(VisitorsPageTest, ANewVisitorTheFiltersStopGetsNeitherRowNorEntry) {
    struct Case {
        const char* label;
        QString state;
        QString site;
        TUserSB usb;
    };
    TUserSB elsewhere = Visitor(1);
    elsewhere.urlto = u"travel.ru"_s;
    const std::vector<Case> cases = {
        {"another site", u"Все посетители"_s, u"shop.ru"_s, elsewhere},
        {"not in chat", u"В чате"_s, u"Все сайты"_s, Visitor(1)},
        {"in chat, not new", u"Новые посетители"_s, u"Все сайты"_s, InChat(1)},
    };
    // The cases need no clean-up in between, since a visitor the filters stop leaves nothing
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChooseState(c.state);
        ChooseSite(c.site);
        Tick({c.usb});
        EXPECT_TRUE(RowIds().isEmpty());
        EXPECT_TRUE(EntryIds().isEmpty());
        EXPECT_TRUE(notices.isEmpty());
    }

    // Once the filters let it through, the next tick shows it as new.
    ChooseState(u"Все посетители"_s);
    ChooseSite(u"Все сайты"_s);
    // It was refused earlier without getting an entry, so it still counts as new and raises the
    // notice.
    Tick({elsewhere});
    EXPECT_EQ(RowIds(), QList<int>{1});
    EXPECT_EQ(notices, QStringList{u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s});
}

TEST_F(VisitorsPageTest, AFilterChangeMakesTheRowsAgainWithOneNoticeEach) {
    Tick({Visitor(1), InChat(2), Visitor(3)});
    notices.clear();

    ChooseState(u"В чате"_s);
    EXPECT_EQ(page.Label25->text(), u"В чате"_s);
    EXPECT_EQ(RowIds(), QList<int>{2});
    EXPECT_EQ(notices, QStringList{u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s});
    EXPECT_EQ(EntryIds(), QList<int>({1, 2, 3})) << "the hidden visitors keep their entries";
    // Visitor 2 was the second row and white; made again as the first row, it is grey.
    EXPECT_EQ(RowOf(2).grey, true) << "the parity starts again with the rows";

    // A hidden visitor stays hidden while it is refreshed, and asks for nothing out loud.
    notices.clear();
    // The count goes from "0" to "1" behind the filter. The entry takes it over, and the row made
    // when the filter opens again is built from that entry.
    TUserSB asking = Visitor(3);
    asking.dialogscnt = u"1"_s;
    Tick({Visitor(1), InChat(2), asking});
    EXPECT_EQ(RowIds(), QList<int>{2});
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(page.UsersList().at(2).dialogscnt, u"1"_s);

    // Back to all visitors: every entry's row is made again in list order.
    ChooseState(u"Все посетители"_s);
    EXPECT_EQ(RowIds(), QList<int>({1, 2, 3}));
    EXPECT_EQ(notices, QStringList(3, u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s));
    EXPECT_EQ(RowOf(3).dialogscnt, u"1"_s);
    EXPECT_EQ(RowOf(3).state, VisitorState::DialogRequest);

    // Everyone in the list is on shop.ru, so this choice leaves no row.
    ChooseSite(u"travel.ru"_s);
    EXPECT_EQ(page.Label26->text(), u"travel.ru"_s);
    EXPECT_TRUE(RowIds().isEmpty());
}

TEST_F(VisitorsPageTest, ANewRequestRaisesItsNoticeOnceAndChangesThePicture) {
    Tick({Visitor(1), InChat(2)});
    // x 224, y 8 lies inside the state picture, so the colour found there names the state.
    EXPECT_EQ(Pixel(Painted(), 0, 224, 8), VisitorColour);
    EXPECT_EQ(Pixel(Painted(), 1, 224, 8), InDialogColour);
    notices.clear();

    TUserSB asking = Visitor(1);
    asking.dialogscnt = u"1"_s;
    TUserSB inChatAsking = InChat(2);
    inChatAsking.dialogscnt = u"1"_s;
    // Both counts rise from "0" to "1", but the visitor with an operator stays in chat, so a
    // single notice is due.
    Tick({asking, inChatAsking});
    EXPECT_EQ(notices, QStringList{u"ЗАПРОС ДИАЛОГА"_s}) << "a visitor with an operator is quiet";
    const QImage painted = Painted();
    EXPECT_EQ(Pixel(painted, 0, 224, 8), RequestColour);
    EXPECT_EQ(Pixel(painted, 0, 780, 20), RowOf(1).grey ? Grey : White)
        << "between the count's glyphs";

    notices.clear();
    Tick({asking, inChatAsking});
    EXPECT_TRUE(notices.isEmpty());

    // Two minutes on, time alone makes the request a missed one.
    QSignalSpy changed(page.Rows, &QAbstractItemModel::dataChanged);
    // The visit was at 09:59:30, so 120 s have passed, two whole minutes, and the request is
    // missed. The reply itself is the same as before, so the page has to work out the state again
    // although no field differs. Visitor 2 has an operator, its state does not depend on time, and
    // so just one row is told.
    now = u"2024-03-01 10:01:30"_s;
    Tick({asking, inChatAsking});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(RowOf(1).state, VisitorState::Missed);
    EXPECT_EQ(Pixel(Painted(), 0, 224, 8), MissedColour);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(VisitorsPageTest, VisitorsWhoLeftGoWithTheirEntriesSeveralInOneTick) {
    Tick({Visitor(1), Visitor(2), Visitor(3), Visitor(4), Visitor(5), InChat(6)});
    ChooseState(u"Новые посетители"_s);
    ASSERT_EQ(RowIds(), QList<int>({1, 2, 3, 4, 5}));

    // 2, 3 and 5 leave, and so does 6, whom the filter hides.
    Tick({Visitor(1), Visitor(4)});
    EXPECT_EQ(RowIds(), QList<int>({1, 4}));
    EXPECT_EQ(EntryIds(), QList<int>({1, 4}));
    EXPECT_EQ(page.Rows->RowOf(5), -1);
    // Visitor 4 was at row 3; with 2 and 3 gone it stands at row 1, and the lookup by id has to
    // follow.
    EXPECT_EQ(page.Rows->RowOf(4), 1);
    notices.clear();
    ChooseState(u"Все посетители"_s);
    EXPECT_EQ(RowIds(), QList<int>({1, 4})) << "nobody who left comes back";
    // One notice for each of the two rows made again.
    EXPECT_EQ(notices.size(), 2);

    // The rows that stayed are still refreshed by id.
    TUserSB moved = Visitor(4);
    moved.view = u"/contacts"_s;
    Tick({Visitor(1), moved});
    EXPECT_EQ(RowOf(4).view, u"/contacts"_s);

    // An empty reply is a valid one and means that everybody has left.
    Tick({});
    EXPECT_TRUE(RowIds().isEmpty());
    EXPECT_TRUE(EntryIds().isEmpty());
}

TEST_F(VisitorsPageTest, RowsAlternateGreyAndWhiteFromTheFirstAndKeepTheirColour) {
    Tick({Visitor(1), Visitor(2), Visitor(3)});
    const QImage painted = Painted();
    const QList<QColor> colours = {Grey, White, Grey};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // The colour is checked as the model gives it and then as the view paints it.
        EXPECT_EQ(page.Rows->data(page.Rows->index(row), Qt::BackgroundRole).value<QColor>(),
                  colours.at(row));
        // Between the state picture and the page column.
        EXPECT_EQ(Pixel(painted, row, 280, 17), colours.at(row));
    }
    // New rows go below the others; a row keeps the colour it was made with. The tick makes
    // row 4 while 2 is still there, and removes 2 after.
    Tick({Visitor(1), Visitor(3), Visitor(4)});
    EXPECT_EQ(RowIds(), QList<int>({1, 3, 4}));
    const QImage later = Painted();
    // The rows were made grey, white, grey, white for 1 to 4, so 1, 3 and 4 remain as grey, grey,
    // white. A colour taken from the position would give white here and grey on the next row.
    EXPECT_EQ(Pixel(later, 1, 280, 17), Grey);
    EXPECT_EQ(Pixel(later, 2, 280, 17), White);
}

TEST_F(VisitorsPageTest, TheRowShowsTheIpWhenTheNameIsEmpty) {
    TUserSB nameless = Visitor(1);
    nameless.name.clear();
    Tick({nameless, Visitor(2)});
    EXPECT_EQ(page.Rows->data(page.Rows->index(0), Qt::DisplayRole).toString(), u"10.0.0.1"_s);
    EXPECT_EQ(page.Rows->data(page.Rows->index(1), Qt::DisplayRole).toString(), u"Гость 2"_s);
    // A name given later replaces the address.
    nameless.name = u"Пётр"_s;
    Tick({nameless, Visitor(2)});
    EXPECT_EQ(RowOf(1).name, u"Пётр"_s);
}

// A row that follows a visitor tick by tick, whichever member changed, shows what a row made
// anew for the visitor shows.
TEST_F(VisitorsPageTest, AFollowingRowShowsWhatARowMadeAnewShows) {
    const auto texts = [](const VisitorRow& row) {
        return QStringList{row.name,      QString::number(int(row.state)),
                           row.view,      row.onsitetime,
                           row.opname,    row.dialogscnt,
                           row.pageviews, row.visits};
    };
    using Change = std::function<void(TUserSB&)>;
    const struct {
        const char* label;
        Change change;
    } run[] = {
        {"the name", [](TUserSB& v) { v.name = u"Аня"_s; }},
        {"no name", [](TUserSB& v) { v.name.clear(); }},
        {"the address while nameless", [](TUserSB& v) { v.ip = u"10.0.0.9"_s; }},
        {"a name again", [](TUserSB& v) { v.name = u"Оля"_s; }},
        {"the address under a name", [](TUserSB& v) { v.ip = u"10.0.0.10"_s; }},
        {"the page, with a control", [](TUserSB& v) { v.view = u"/a\u202Eb"_s; }},
        {"the time", [](TUserSB& v) { v.onsitetime = u"00:02:00"_s; }},
        {"a request", [](TUserSB& v) { v.dialogscnt = u"1"_s; }},
        {"the operator", [](TUserSB& v) { v.opname = u"Анна"_s; }},
        {"the counts", [](TUserSB& v) { v.pageviews = v.visits = u"3"_s; }},
        {"all at once back", [](TUserSB& v) { v = Visitor(1); }},
    };
    TUserSB visitor = Visitor(1);
    Tick({visitor});
    for (const auto& step : run) {
        SCOPED_TRACE(step.label);
        step.change(visitor);
        Tick({visitor});
        std::unique_ptr<QWidget> otherSheet = VisitorsSheet();
        VisitorsPage anew{otherSheet.get(), {}, StatePictures(), pictures};
        anew.Now = [this] { return now; };
        anew.AddSiteItem(u"shop.ru"_s);
        anew.EndFilterMenus();
        Choose(anew.UsersSites, u"Все сайты"_s);
        Choose(anew.AllUsers, u"Все посетители"_s);
        anew.ShowVisitors({visitor});
        ASSERT_EQ(anew.Rows->rowCount(), 1);
        EXPECT_EQ(texts(RowOf(1)), texts(anew.Rows->At(0)));
    }
}

TEST_F(VisitorsPageTest, AClickOnARowAsksForTheCardWithTheVisitorsEntries) {
    Tick({Visitor(1), Visitor(2)});
    // Called for its side effect: the sheet is shown and laid out, so the clicks below meet a view
    // of full size.
    Painted();
    QList<TUsersSB> cards;
    QObject::connect(&page, &VisitorsPage::cardRequested,
                     [&cards](const TUsersSB& entries) { cards << entries; });

    // On the name, on an empty part, on the counters: the row is one control.
    for (const QPoint& point : {QPoint(20, 34 + 12), QPoint(560, 34 + 30), QPoint(840, 34 + 10)})
        QTest::mouseClick(page.RowsView, Qt::LeftButton, {}, point);
    // The three points have 34 added to y, which puts them in the second row, so visitor 2 is
    // handed over each time.
    ASSERT_EQ(cards.size(), 3);
    for (const TUsersSB& entries : cards)
        EXPECT_EQ(entries, TUsersSB{Visitor(2)});

    // A right click, or a click below the last row, opens nothing.
    QTest::mouseClick(page.RowsView, Qt::RightButton, {}, QPoint(20, 12));
    // Two rows of 34 end at y 68, and 3 * 34 + 5 = 107 lies below them.
    QTest::mouseClick(page.RowsView, Qt::LeftButton, {}, QPoint(20, 3 * 34 + 5));
    EXPECT_EQ(cards.size(), 3);
}

TEST_F(VisitorsPageTest, DeleteUserRemovesOneEntryAndIgnoresPositionsOutside) {
    Tick({Visitor(1), Visitor(2), Visitor(3)});
    // The argument is a position in UsersList(), not an id. With three entries, -1 and 3 lie just
    // outside the range 0 to 2, and 1 removes visitor 2.
    page.DeleteUser(-1);
    page.DeleteUser(3);
    EXPECT_EQ(EntryIds(), QList<int>({1, 2, 3}));
    page.DeleteUser(1);
    EXPECT_EQ(EntryIds(), QList<int>({1, 3}));
    // The later entries are still found by id.
    TUserSB moved = Visitor(3);
    // Visitor 3 has moved from position 2 to position 1, and the lookup by id has to give the new
    // one.
    moved.view = u"/after"_s;
    Tick({Visitor(1), moved});
    EXPECT_EQ(page.UsersList().at(1).view, u"/after"_s);
}

TEST_F(VisitorsPageTest, TwoThousandVisitorsAreMadeOnceAndThenOnlyWhatChangedIsTold) {
    TUsersSB reply;
    for (int id = 1; id <= 2000; ++id)
        reply << (id % 3 == 0 ? InChat(id) : Visitor(id));
    Tick(reply);
    ASSERT_EQ(page.Rows->rowCount(), 2000);
    EXPECT_EQ(notices.size(), 2000);
    // The minimum height keeps the scroll box from squeezing the rows into its own height.
    EXPECT_GE(page.RowsView->minimumHeight(), 2000 * VisitorRowsView::RowHeight);

    notices.clear();
    QSignalSpy changed(page.Rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(page.Rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(page.Rows, &QAbstractItemModel::rowsRemoved);
    // The same reply again must send no signals: a view answers them with layout and painting,
    // which would add up with 2000 rows at each tick.
    Tick(reply);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(notices.isEmpty());

    // Position 1234 holds id 1235, and as nobody is hidden the row has the same number as the
    // position.
    reply[1234].onsitetime = u"00:02:00"_s;
    Tick(reply);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1234);
}

// A tick repaints the cells that changed: painting only the cells a region reaches must paint
// there what painting the whole row does, so no cell may reach into another. With and without an
// operator's picture, which would hide what runs under it.
TEST(VisitorRowPainting, CellsPaintedAloneLookAsInTheWholeRow) {
    VisitorRow row;
    row.id = 1;
    row.grey = true;
    row.state = VisitorState::DialogRequest;
    const QString tooLong = u"Гость с очень длинным именем и адресом WWWWWWWWWWWWWWWWWWWWWWWW"_s;
    row.name = row.view = row.onsitetime = row.opname = tooLong;
    row.dialogscnt = row.pageviews = row.visits = u"88888888"_s;
    VisitorRow pictured = row;
    pictured.operatorPicture = Solid(QColor(0xFF, 0x00, 0xFF), {48, 48}); // larger than its box
    const VisitorStatePictures pictures = StatePictures();
    const QRect rect(0, 0, 940, VisitorRowsView::RowHeight);
    constexpr int Lefts[VisitorColumns + 1] = {0, 222, 300, 490, 615, 655, 768, 799, 832, 940};
    for (const VisitorRow& shown : {row, pictured}) {
        SCOPED_TRACE(shown.operatorPicture.isNull() ? "no picture" : "a picture");
        const auto paint = [&](const QRegion& exposed) {
            QImage image(rect.size(), QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.setClipRegion(exposed); // as the paint event's region clips
            VisitorRowsView::PaintRow(painter, rect, shown, pictures, exposed);
            return image;
        };
        const QImage whole = paint(rect);
        for (int column = 0; column < VisitorColumns; ++column) {
            SCOPED_TRACE(column);
            const QRect cell(Lefts[column], 0, Lefts[column + 1] - Lefts[column], rect.height());
            EXPECT_EQ(paint(cell).copy(cell), whole.copy(cell));
            // Two pixels either side of a border: both cells' edges.
            const QRect border(cell.left() - 2, 0, 4, rect.height());
            if (column > 0) {
                EXPECT_EQ(paint(border).copy(border), whole.copy(border));
            }
        }
    }
}

TEST_F(VisitorsPageTest, TheReadersChangesAloneAreComparedATimeRepaintsItsCellALeftRowGoes) {
    TUsersSB reply{Visitor(1), Visitor(2), Visitor(3)};
    // The changes carry the number of this reading, the number of the reading they are counted
    // from, the positions in the reply to look at, and the ids that left. Here reading 1 counts
    // from 0 and names all three visitors.
    page.ShowVisitors(reply, {1, 0, {0, 1, 2}, {}});
    ASSERT_EQ(RowIds(), QList<int>({1, 2, 3}));
    Painted();
    // Lets pending paints through before the log begins, so that it holds what the next change
    // causes.
    QCoreApplication::processEvents();
    PaintLog region(page.RowsView);
    QSignalSpy changed(page.Rows, &QAbstractItemModel::dataChanged);

    // Only what the reader names is compared: visitor 1's page, not named, is not looked at.
    reply[1].onsitetime = u"00:02:00"_s;
    reply[0].view = u"/elsewhere"_s;
    // Reading 2 counts from reading 1, which the page holds, so position 1, visitor 2, is the one
    // looked at.
    page.ShowVisitors(reply, {2, 1, {1}, {}});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    // The third argument of dataChanged is the list of roles; naming the one cell's role lets the
    // view repaint that cell instead of the whole row.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(),
              QList<int>({VisitorRowsModel::CellRole + int(VisitorColumn::OnSiteTime)}));
    EXPECT_EQ(RowOf(2).onsitetime, u"00:02:00"_s);
    EXPECT_EQ(RowOf(1).view, u"/catalog/1"_s);
    QCoreApplication::processEvents();
    // The time column runs from x 490 to x 615, where the operator's picture begins, and the
    // changed visitor is in row 1.
    const QRect timeCell(490, VisitorRowsView::RowHeight, 615 - 490, VisitorRowsView::RowHeight);
    // An empty region would pass the subtraction below without any repaint, so this has to be
    // checked as well.
    EXPECT_FALSE(region.painted.isEmpty());
    EXPECT_TRUE(region.painted.subtracted(timeCell).isEmpty())
        << "repainted " << region.painted.boundingRect().x() << ","
        << region.painted.boundingRect().y() << " " << region.painted.boundingRect().width() << "x"
        << region.painted.boundingRect().height();

    // A visitor who left: the row and the entry go, the others stay as they were.
    notices.clear();
    // The last list holds ids, not positions: 3 is visitor 3, who is no longer in the reply.
    page.ShowVisitors({reply[0], reply[1]}, {3, 2, {}, {3}});
    EXPECT_EQ(RowIds(), QList<int>({1, 2}));
    EXPECT_EQ(EntryIds(), QList<int>({1, 2}));
    EXPECT_TRUE(notices.isEmpty());

    // Changes counted from a reading the page does not hold: every visitor is compared.
    page.ShowVisitors({reply[0], reply[1]}, {5, 4, {}, {}});
    // The page holds reading 3 while these changes count from 4, so their empty lists say nothing
    // about what it shows. Comparing everyone brings in the address that has been waiting since
    // reading 2.
    EXPECT_EQ(RowOf(1).view, u"/elsewhere"_s);
}

// Only the rows in sight are marked for repainting; one out of sight shows its change once
// scrolled to. What the window shows is taken from its backing store, not painted afresh.
TEST_F(VisitorsPageTest, ARowChangedOutOfSightShowsTheChangeWhenScrolledTo) {
    TUsersSB reply;
    for (int id = 1; id <= 100; ++id)
        reply << Visitor(id);
    Tick(reply);
    Painted();
    QCoreApplication::processEvents();
    const auto onScreen = [this] {
        QCoreApplication::processEvents();
        const QWidget* viewport = page.ScrollBox4->viewport();
        const QPoint at = viewport->mapTo(sheet.get(), QPoint(0, 0));
        return sheet->screen()
            ->grabWindow(sheet->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto painted = [this] {
        QImage image(page.ScrollBox4->viewport()->size(), QImage::Format_RGB32);
        page.ScrollBox4->viewport()->render(&image);
        return image;
    };
    const auto timeCell = [](int row) {
        return QRect(490, row * VisitorRowsView::RowHeight, 615 - 490, VisitorRowsView::RowHeight);
    };
    page.ScrollBox4->verticalScrollBar()->setValue(50 * VisitorRowsView::RowHeight);
    ASSERT_EQ(onScreen(), painted());

    PaintLog region(page.RowsView);
    reply[50].onsitetime = u"00:05:00"_s; // in sight
    reply[5].onsitetime = u"00:06:00"_s;  // scrolled away from
    Tick(reply);
    const QImage changed = onScreen();
    EXPECT_EQ(region.painted, QRegion(timeCell(50)));
    EXPECT_EQ(changed, painted());

    page.ScrollBox4->verticalScrollBar()->setValue(0);
    EXPECT_EQ(onScreen(), painted());
}

// Rows, entries and notices as a page shows them, to compare two pages.
QStringList Shown(const VisitorsPage& page, const QStringList& notices) {
    // Rows, then entries, then notices, each in their own order, so that comparing two lists
    // catches a wrong order as well as a wrong value.
    QStringList shown;
    for (int at = 0; at < page.Rows->rowCount(); ++at) {
        const VisitorRow& row = page.Rows->At(at);
        shown << u"row %1 %2 %3 %4 %5 %6 %7 %8 %9"_s.arg(row.id).arg(
            row.name, QString::number(int(row.state)), row.view, row.onsitetime, row.opname,
            row.dialogscnt, row.grey ? u"grey"_s : u"white"_s);
    }
    for (const TUserSB& entry : page.UsersList())
        shown << u"entry %1 %2 %3"_s.arg(entry.id).arg(entry.onsitetime, entry.view);
    return shown + notices;
}

// Told only what changed, a page shows at every tick what comparing every visitor shows: the
// clock, the filters, visitors twice in a reply, a reply that does not read in between.
TEST_F(VisitorsPageTest, TheReadersChangesShowWhatComparingEveryVisitorShows) {
    // The second page has a sheet of its own but shares the clock and the picture service with the
    // fixture's page, so what sets the two apart is how changes reach them.
    std::unique_ptr<QWidget> otherSheet = VisitorsSheet();
    VisitorsPage told{otherSheet.get(), {}, StatePictures(), pictures};
    QStringList toldNotices;
    told.Now = [this] { return now; };
    QObject::connect(&told, &VisitorsPage::noticeRaised,
                     [&toldNotices](const QString& text) { toldNotices << text; });
    told.AddSiteItem(u"shop.ru"_s);
    told.AddSiteItem(u"travel.ru"_s);
    told.EndFilterMenus();
    Choose(told.UsersSites, u"Все сайты"_s);
    // A filter has to change on both pages, or their rows would differ for that reason alone.
    const auto choose = [this, &told](const QString& caption) {
        ChooseState(caption);
        Choose(told.AllUsers, caption);
    };
    choose(u"Все посетители"_s);

    TUserSB request = Visitor(3);
    request.dialogscnt = u"1"_s;
    TUserSB later2 = Visitor(2);
    later2.onsitetime = u"00:02:00"_s;
    // The steps build on one another. In the second the reply is the same but the clock has gone
    // from 0 to 10 whole minutes, so visitor 3 must turn to missed without any changed field.
    // Visitor 5 is refused by a filter and comes unchanged in the next reply, yet has to appear
    // once the filter opens. Visitor 2 then comes twice in one reply with different times on the
    // site, and both pages must settle on the same result.
    const struct {
        const char* label;
        TUsersSB users;
        QString now;
        QString state; // the state filter chosen before the tick
        bool unreadable = false;
    } run[] = {
        {"first", {Visitor(1), Visitor(2), request}, u"2024-03-01 10:00:00"_s, {}},
        {"a request missed as time goes",
         {Visitor(1), Visitor(2), request},
         u"2024-03-01 10:10:00"_s,
         {}},
        {"one changed, one came",
         {Visitor(1), later2, request, Visitor(4)},
         u"2024-03-01 10:10:00"_s,
         {}},
        {"one left", {later2, request, Visitor(4)}, u"2024-03-01 10:10:00"_s, {}},
        {"a filter keeps a newcomer out",
         {later2, request, Visitor(4), InChat(5)},
         u"2024-03-01 10:10:00"_s,
         u"Новые посетители"_s},
        {"it comes in unchanged once let through",
         {later2, request, Visitor(4), InChat(5)},
         u"2024-03-01 10:10:00"_s,
         u"Все посетители"_s},
        {"twice in a reply",
         {later2, Visitor(2), Visitor(4), InChat(5)},
         u"2024-03-01 10:10:00"_s,
         {}},
        {"as it was", {later2, Visitor(4), InChat(5)}, u"2024-03-01 10:10:00"_s, {}},
        {"unreadable", {}, u"2024-03-01 10:10:00"_s, {}, true},
        {"after it", {Visitor(4), InChat(5), Visitor(6)}, u"2024-03-01 10:11:00"_s, {}},
        {"nobody", {}, u"2024-03-01 10:11:00"_s, {}},
    };
    // One reader serves the whole run, because its changes are counted from what it read before.
    UpdateReplyReader reader;
    for (const auto& step : run) {
        SCOPED_TRACE(step.label);
        now = step.now;
        // The filter changes before the tick, so the notices compared below include those for rows
        // made again.
        if (!step.state.isEmpty())
            choose(step.state);
        if (step.unreadable) {
            TUsersSB users;
            VisitorChanges changes;
            // A number in place of a visitor makes the reader throw. Neither page is given
            // anything in this step, and the following reply has to bring them level again.
            EXPECT_THROW(reader.ReadUsers(u"{\"users\":[1]}"_s, users, changes), ReplyError);
            continue;
        }
        Tick(step.users);
        // The same visitors go through reply text and reader, so told gets parsed copies with
        // their changes, while page was handed the list itself.
        const UpdateReply read = reader.Read(UsersReply(step.users));
        told.ShowVisitors(read.users, read.usersChanges);
        // The notices are not cleared between steps, so one that is missing, doubled or out of
        // order shows in later comparisons too.
        EXPECT_EQ(Shown(told, toldNotices), Shown(page, notices));
    }
}

TEST_F(VisitorsPageTest, HostileTextStaysInItsColumnAndCannotReorderItself) {
    // U+2068 opens an isolate that takes its direction from its own first strong letter, and
    // U+2069 closes it; the text in between does not reorder what stands around it.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    const QString longText(300, u'W');
    struct Case {
        const char* label;
        std::function<void(TUserSB&)> make;
        std::function<QString(const VisitorRow&)> cell;
        QString shown;
    };
    // Long plain text goes into the row whole, so keeping it inside its column is left to the
    // painting. Text with a direction control or right-to-left letters is wrapped in an isolate,
    // and a control is spelled out, so U+202E becomes the eight characters [U+202E].
    const std::vector<Case> cases = {
        {"long name", [&](TUserSB& u) { u.name = longText; },
         [](const VisitorRow& r) { return r.name; }, longText},
        {"long address standing in for the name",
         [&](TUserSB& u) {
             u.name.clear();
             u.ip = longText;
         },
         [](const VisitorRow& r) { return r.name; }, longText},
        {"long page", [&](TUserSB& u) { u.view = longText; },
         [](const VisitorRow& r) { return r.view; }, longText},
        {"long time on the site", [&](TUserSB& u) { u.onsitetime = longText; },
         [](const VisitorRow& r) { return r.onsitetime; }, longText},
        {"long operator name", [&](TUserSB& u) { u.opname = longText; },
         [](const VisitorRow& r) { return r.opname; }, longText},
        {"long counters", [&](TUserSB& u) { u.dialogscnt = u.pageviews = u.visits = longText; },
         [](const VisitorRow& r) { return r.visits; }, longText},
        {"override in the name", [](TUserSB& u) { u.name = u"\u202Eevil"_s; },
         [](const VisitorRow& r) { return r.name; }, fsi + u"[U+202E]evil"_s + pdi},
        {"isolate left open in the page", [](TUserSB& u) { u.view = u"/\u2067a"_s; },
         [](const VisitorRow& r) { return r.view; }, fsi + u"/[U+2067]a"_s + pdi},
        {"right-to-left operator name", [](TUserSB& u) { u.opname = u"דנה"_s; },
         [](const VisitorRow& r) { return r.opname; }, fsi + u"דנה"_s + pdi},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ++id;
        TUserSB hostile = Visitor(id);
        c.make(hostile);
        // Made as new, and as the refresh of a listed visitor.
        for (const bool listed : {false, true}) {
            if (listed)
                Tick({Visitor(id)});
            Tick({hostile});
            ASSERT_EQ(RowIds(), QList<int>{id});
            EXPECT_EQ(c.cell(RowOf(id)), c.shown);
            EXPECT_EQ(page.UsersList().front(), hostile) << "the entry keeps the visitor's data";

            // Nothing is painted between the state picture and the page column, past the last
            // column or beyond the window's edge.
            const QImage painted = Painted();
            // Taken from the row instead of assumed, since this check is about text and not about
            // the order of colours.
            const QColor background = RowOf(id).grey ? Grey : White;
            for (int x : {260, 290, 870, 930}) {
                // Samples at y 6 to 27, three pixels apart, so that a glyph running out of its
                // column is likely to be hit.
                for (int y = 6; y < 28; y += 3)
                    EXPECT_EQ(Pixel(painted, 0, x, y), background) << "x " << x << " y " << y;
            }
            // Empties the page, so that the next round starts with nobody listed.
            Tick({});
        }
    }

    // Shown as "[U+202E]evil": the letters stand in the order written.
    Tick({});
    TUserSB reversed = Visitor(1);
    reversed.name = u"\u202Eevil"_s;
    Tick({reversed});
    // Lays the row's text out without painting it, in order to ask where single characters fall.
    QTextLayout layout(RowOf(1).name, PixelFont(u"Arial"_s, 12));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // The isolate mark and the eight characters of [U+202E] come before the word, so this is 9.
    const qsizetype e = RowOf(1).name.indexOf(u"evil"_s);
    const QTextLine line = layout.lineAt(0);
    // Compares the places of "e" and "l". With the override in force the word would run from right
    // to left, and "e" would stand to the right of "l".
    EXPECT_LT(line.cursorToX(int(e)), line.cursorToX(int(e + 3)));
}

// The operator pictures come from the stand-in service over HTTPS.
class VisitorsPagePictures : public VisitorsPageTest {
protected:
    void SetUp() override {
        VisitorsPageTest::SetUp();
        service = StartDemoService(TestDemo().data, TestServiceDataDir());
        // The service has to be running before the console is pointed at it.
        pointed = std::make_unique<ConsolePointedAt>(*service);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp(): the object that refers to the service goes
        // before the service stops.
        pointed.reset();
        service->Stop();
    }

    int PictureRequests(const std::string& name) const {
        // Counts what the service has logged, so a picture the console already holds adds nothing.
        return int(RequestsTo(*service, "/img/" + name).size());
    }

    static bool HasPicture(const VisitorRow& row) { return !row.operatorPicture.isNull(); }

    std::unique_ptr<devservice::DevService> service;
    std::unique_ptr<ConsolePointedAt> pointed;
};

TEST_F(VisitorsPagePictures, EachOperatorPictureIsAskedForOnceAndPaintedUnscaled) {
    TUsersSB reply = {InChat(1), InChat(2), InChat(3, u"Борис"_s), Visitor(4)};
    // Visitors 1 and 2 share a picture name, which must lead to one request for both.
    reply[0].opjpg = reply[1].opjpg = u"anna.jpg"_s;
    reply[2].opjpg = u"boris.jpg"_s;
    Tick(reply);
    EXPECT_FALSE(HasPicture(RowOf(1))) << "the window does not wait for a picture";
    // The answers arrive through the event loop, so it has to run until the three rows have their
    // pictures.
    ASSERT_TRUE(ProcessUntil(
        [&] { return HasPicture(RowOf(1)) && HasPicture(RowOf(2)) && HasPicture(RowOf(3)); }));
    EXPECT_FALSE(HasPicture(RowOf(4)));
    Tick(reply);
    Tick(reply);
    EXPECT_EQ(PictureRequests("anna.jpg"), 1);
    EXPECT_EQ(PictureRequests("boris.jpg"), 1);

    // Drawn from the box's top-left corner at its own size, cut to the 32 x 32 box.
    const QImage anna = RowOf(1).operatorPicture.toImage();
    // The points sampled below reach (31, 31), which the picture must contain for pixelColor() to
    // give a colour.
    ASSERT_GE(anna.width(), 32);
    ASSERT_GE(anna.height(), 32);
    const QImage painted = Painted();
    for (const QPoint& at : {QPoint(1, 1), QPoint(20, 25), QPoint(31, 31)}) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        // The picture box starts at x 615 at the top of the row, so a point in the picture is
        // found at the same offset in the box.
        EXPECT_EQ(Pixel(painted, 0, 615 + at.x(), at.y()), anna.pixelColor(at));
    }
    EXPECT_EQ(Pixel(painted, 0, 615 + 33, 17), Grey) << "nothing beyond the box";

    // A picture that cannot be had leaves the one shown; no picture name clears it.
    reply[0].opjpg = u"nobody.jpg"_s;
    Tick(reply);
    // Two waits are needed: first the request must have reached the service, then its answer must
    // have been dealt with here. After the first alone an unchanged picture would prove nothing,
    // as the answer could still be on its way.
    ASSERT_TRUE(ProcessUntil([&] { return PictureRequests("nobody.jpg") == 1; }));
    ASSERT_TRUE(ProcessUntil([&] { return !pictures.InFlight(u"nobody.jpg"_s); }));
    // Equal cache keys mean the same pixmap, so row 1 still has the picture it shares with row 2.
    EXPECT_EQ(RowOf(1).operatorPicture.cacheKey(), RowOf(2).operatorPicture.cacheKey());
    reply[0].opjpg.clear();
    // An empty name takes effect within the tick, so nothing has to be waited for.
    Tick(reply);
    EXPECT_FALSE(HasPicture(RowOf(1)));
    EXPECT_EQ(Pixel(Painted(), 0, 615 + 20, 25), Grey);
}

} // namespace
