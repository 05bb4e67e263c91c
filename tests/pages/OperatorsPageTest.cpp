// The operators page with its grid, filters and pictures; the pictures come over HTTPS from the
// stand-in service or, where a test needs a picture of its own, from a recording server.
#include "PaintLog.h"
#include "DemoData.h"
#include "DevService.h"
#include "OperatorRecords.h"
#include "PageSheets.h"
#include "ProcessUntil.h"
#include "RecordingServer.h"
#include "RequestLog.h"
#include "ServiceUnderTest.h"

#include "pages/OperatorCards.h"
#include "pages/OperatorGrid.h"
#include "pages/OperatorsPage.h"
#include "pages/PictureService.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Used both for the session's sites and for the operators' entries: domains are matched exactly,
// so the two sides have to be spelled alike.
const QString Shop = u"shop.example.com"_s;
const QString Travel = u"travel.example.org"_s;

// The defaults give an online operator without sites, which passes only while both filters stand
// at "all". An empty jpgname means that no picture is requested.
TOperator Op(int32_t id, const QString& jpgname, const TSitesDepts& sitesdepts = {},
             const QString& status = u"В сети"_s) {
    return {id, u"Оператор %1"_s.arg(id), status, jpgname, sitesdepts};
}

QList<int32_t> Ids(const QList<TOperator>& ops) {
    QList<int32_t> ids;
    for (const TOperator& op : ops)
        ids << op.id;
    return ids;
}

// Separators are listed too, as "-", so an expected list also checks where the separator stands.
QStringList Captions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* item : menu->actions())
        captions << ItemCaption(item);
    return captions;
}

// The page on a tab sheet of its own, shown, its grid's client 922 pixels wide.
class OperatorsPageTest : public testing::Test {
protected:
    void SetUp() override {
        // The shop is listed under 101 and 104 with different departments, so the tests can tell
        // which entry the department menu is filled from. "gone.example.net", added to the site
        // menu below, is deliberately absent here: it can be chosen but has no departments to
        // offer.
        session.SitesList = {
            {u"101"_s, Shop, {{u"Продажи"_s}, {u"Доставка"_s}, {u"Возвраты"_s}}},
            {u"102"_s, Travel, {{u"Туры"_s}, {u"Визы"_s}}},
            // The same domain again: its departments are the ones offered.
            {u"104"_s, Shop, {{u"Продажи"_s}, {u"Опт"_s}}},
        };
        page = std::make_unique<OperatorsPage>(sheet.get(), session, pictures);
        // The form's captions at start.
        page->Label28->setText(AllSitesChoice);
        page->Label35->setText(AllDepartmentsChoice);
        for (const QString& domain : {Shop, Travel, u"gone.example.net"_s})
            page->AddSiteItem(domain);
        // Comes after the last AddSiteItem. From here on the department menu holds a separator and
        // its "all" item, even though no site has been chosen yet.
        page->EndFilterMenus();
        // A frame would take its width from the viewport, and the box's width would no longer
        // equal the client width that SetClientWidth asserts.
        page->ScrollBox2->setFrameShape(QFrame::NoFrame);
        sheet->resize(1300, 700);
        sheet->show();
        // Painting starts once the window is on the screen.
        ASSERT_TRUE(ProcessUntil([this] { return sheet->testAttribute(Qt::WA_Mapped); }));
        SetClientWidth(922);
    }

    // Paints whatever waits to be painted, so that what is painted next is what changed next.
    void PaintNow() {
        // Posted events go first, since they may still move things or ask for more painting;
        // repaint then paints at once instead of queueing. A PaintLog made after this call
        // therefore starts with nothing left over.
        QCoreApplication::sendPostedEvents();
        page->Grid->repaint();
    }

    void SetClientWidth(int width) {
        page->ScrollBox2->resize(width, 600);
        // Holds only while no vertical scroll bar is shown, so the content must fit into the 600
        // pixels of height when this is called. A failed assertion leaves just this helper and the
        // calling test runs on, with the failure recorded.
        ASSERT_EQ(page->ScrollBox2->viewport()->width(), width);
    }

    static void Choose(QMenu* menu, const QString& caption) {
        // Triggers the first item with the caption, as a click would, and returns at once. A
        // missing caption is recorded as a failure without stopping the test, so the checks after
        // it then see the old filter.
        for (QAction* item : menu->actions()) {
            if (ItemCaption(item) == caption && !item->isSeparator()) {
                item->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item " << caption.toStdString();
    }

    // Asks the grid for one rectangle per row of the model, in row order, so the list can be
    // compared with the cells expected for the filtered operators.
    QList<QRect> CardRects() const {
        QList<QRect> rects;
        for (int row = 0; row < page->Cards->rowCount(); ++row)
            rects << page->Grid->CardRect(row);
        return rects;
    }

    // The card as the grid paints it.
    QImage Card(int row) const {
        // Grabbing renders the card's rectangle even where it is scrolled out of view or the
        // window is hidden. RGB32 gives the result the same format as the reference images, so
        // that they can be compared directly.
        return page->Grid->grab(page->Grid->CardRect(row))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Whether some pixel of the card's area has the colour: exactly, or as nearly as the
    // smoothed edges of thin strokes allow.
    static bool HasColour(const QImage& card, const QRect& area, const QColor& colour,
                          int tolerance = 0) {
        // The right and bottom of a QRect are its last pixels, hence the inclusive loops. The area
        // has to lie within the card: a band from x 38 with width 82 ends at 119, the last column
        // of a 120 pixel card.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor seen = card.pixelColor(x, y);
                if (std::abs(seen.red() - colour.red()) <= tolerance &&
                    std::abs(seen.green() - colour.green()) <= tolerance &&
                    std::abs(seen.blue() - colour.blue()) <= tolerance)
                    return true;
            }
        }
        return false;
    }

    // Members are destroyed in reverse order, so the page goes first, before the sheet, the
    // pictures and the session it was built with. Moving a declaration would change that.
    Session session;
    PictureService pictures;
    std::unique_ptr<QWidget> sheet = OperatorsSheet();
    std::unique_ptr<OperatorsPage> page;
};

TEST_F(OperatorsPageTest, ARebuildKeepsEveryOperatorAndShowsThoseTheFiltersLetThrough) {
    const TOperators reply = {
        Op(1, {}, {Entry(Shop, {u"Продажи"_s}), Entry(Travel, {u"Туры"_s})}),
        Op(2, {}, {Entry(Shop, {u"Возвраты"_s})}),
        Op(3, {}, {Entry(Travel, {u"Визы"_s})}),
        Op(4, {}),
    };
    page->ShowOperators(reply);
    EXPECT_EQ(page->OpsList(), reply);
    EXPECT_EQ(Ids(page->Cards->Records()), QList<int32_t>({1, 2, 3, 4}));

    struct Step {
        const char* label;
        QMenu* menu;
        QString caption;
        QList<int32_t> shown;
    };
    // The steps build on one another, because each changes one filter and leaves the other as it
    // was. After "Продажи" is chosen under the shop, switching to the travel site shows nobody:
    // operator 1 serves that site with "Туры" only. The operator without sites appears just once,
    // when both filters stand at "all".
    const std::vector<Step> steps = {
        {"one site", page->OpsSites, Shop, {1, 2}},
        {"one of its departments", page->Departments, u"Продажи"_s, {1}},
        // The department stays chosen: under the other site only its own "Продажи" counts.
        {"the other site", page->OpsSites, Travel, {}},
        {"all sites with a department still chosen", page->OpsSites, AllSitesChoice, {}},
        {"all departments", page->Departments, AllDepartmentsChoice, {1, 2, 3, 4}},
        {"the operator of two sites under its second", page->OpsSites, Travel, {1, 3}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        Choose(step.menu, step.caption);
        EXPECT_EQ(Ids(page->Cards->Records()), step.shown);
        // The cards fill the grid from its first cell whatever was left out.
        const QList<QRect> rects = CardRects();
        // At most four cards are shown and seven fit in a row, so each stays on the first row at y
        // 10 and only x grows, by 130.
        for (qsizetype row = 0; row < rects.size(); ++row)
            EXPECT_EQ(rects.at(row), QRect(10 + 130 * int(row), 10, 120, 40));
        EXPECT_EQ(page->OpsList(), reply);
    }

    // The next tick's operators go through the filter chosen now.
    const TOperators next = {Op(5, {}, {Entry(Travel, {})}), Op(1, {}), Op(6, {})};
    // Operator 5 has the travel site with no departments, and passes because all departments are
    // chosen. Operator 1 passed a moment ago, but now comes without sites and has to disappear:
    // the new entries count, not the known id.
    page->ShowOperators(next);
    EXPECT_EQ(page->OpsList(), next);
    EXPECT_EQ(Ids(page->Cards->Records()), QList<int32_t>({5}));
}

TEST_F(OperatorsPageTest, InsertingRecordsEveryOperatorAndShowsOnlyThoseThatPass) {
    // The filter is chosen before the inserts, so each insert is judged on arrival. Operator 8
    // goes into the full list but gets no card, and operator 9 takes the second cell without
    // leaving a gap.
    Choose(page->OpsSites, Travel);
    page->InsertOpToScrollBox(7, u"Вера"_s, u"Отошёл"_s, {}, {Entry(Travel, {u"Туры"_s})});
    page->InsertOpToScrollBox(8, u"Борис"_s, u"В сети"_s, {}, {Entry(Shop, {})});
    page->InsertOpToScrollBox(9, u"Анна"_s, u"В сети"_s, {}, {Entry(Travel, {})});
    EXPECT_EQ(Ids(page->OpsList()), QList<int32_t>({7, 8, 9}));
    ASSERT_EQ(Ids(page->Cards->Records()), QList<int32_t>({7, 9}));
    EXPECT_EQ(page->Cards->Records().at(0).name, u"Вера"_s);
    EXPECT_EQ(page->Cards->Records().at(0).status, u"Отошёл"_s);
    EXPECT_EQ(CardRects(), QList<QRect>({{10, 10, 120, 40}, {140, 10, 120, 40}}));
}

TEST_F(OperatorsPageTest, ChoosingASiteOffersItsDepartmentsAndKeepsTheDepartmentChoice) {
    EXPECT_EQ(Captions(page->Departments), QStringList({u"-"_s, AllDepartmentsChoice}));
    Choose(page->Departments, AllDepartmentsChoice);
    Choose(page->OpsSites, Travel);
    EXPECT_EQ(page->Label28->text(), Travel);
    EXPECT_EQ(Captions(page->Departments),
              QStringList({u"Туры"_s, u"Визы"_s, u"-"_s, AllDepartmentsChoice}));
    // "Визы" is then kept through the cases below, although none of the menus they build offers
    // it. Changing the site replaces the items of the department menu but leaves the chosen
    // caption alone.
    Choose(page->Departments, u"Визы"_s);
    EXPECT_EQ(page->Label35->text(), u"Визы"_s);

    struct Case {
        QString site;
        QStringList departments;
    };
    const std::vector<Case> cases = {
        // Listed twice: the last entry's departments.
        {Shop, {u"Продажи"_s, u"Опт"_s, u"-"_s, AllDepartmentsChoice}},
        {u"gone.example.net"_s, {u"-"_s, AllDepartmentsChoice}},
        {AllSitesChoice, {u"-"_s, AllDepartmentsChoice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        Choose(page->OpsSites, c.site);
        EXPECT_EQ(page->Label28->text(), c.site);
        EXPECT_EQ(Captions(page->Departments), c.departments);
        EXPECT_EQ(page->Label35->text(), u"Визы"_s);
    }
    // The new items choose departments too.
    Choose(page->OpsSites, Shop);
    // Triggering an item built by the latest site change shows that rebuilt items are connected,
    // not merely listed.
    Choose(page->Departments, u"Опт"_s);
    EXPECT_EQ(page->Label35->text(), u"Опт"_s);
}

TEST_F(OperatorsPageTest, TheGridFollowsTheClientWidthAtOnce) {
    TOperators reply;
    for (int id = 1; id <= 9; ++id)
        reply << Op(id, {});
    page->ShowOperators(reply);
    QList<QRect> rects = CardRects();
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(rects.at(row), QRect(10 + 130 * row, 10, 120, 40)) << row;
    // Seven columns put the eighth and ninth cards on a second row, which makes the grid 10 + 2 *
    // 50 = 110 high.
    EXPECT_EQ(rects.at(7), QRect(10, 60, 120, 40));
    EXPECT_EQ(rects.at(8), QRect(140, 60, 120, 40));
    EXPECT_EQ(page->Grid->size(), QSize(922, 110));

    // One pixel less than seven whole cells leaves six columns: row 6 moves to the start of the
    // second line and row 8 to its third cell, at 10 + 2 * 130 = 270. No events are processed in
    // between, so the layout must already follow within the resize.
    SetClientWidth(909);
    EXPECT_EQ(page->Grid->CardRect(6), QRect(10, 60, 120, 40));
    EXPECT_EQ(page->Grid->CardRect(8), QRect(270, 60, 120, 40));
    SetClientWidth(910);
    EXPECT_EQ(page->Grid->CardRect(6), QRect(790, 10, 120, 40));
    EXPECT_EQ(page->Grid->CardRect(8), QRect(140, 60, 120, 40));

    // Under one cell: one column, scrolled sideways to the whole card.
    SetClientWidth(100);
    EXPECT_EQ(page->Grid->CardRect(1), QRect(10, 60, 120, 40));
    // The grid never gets narrower than one cell, so 130 pixels in a client of 100 leave something
    // to scroll sideways.
    EXPECT_EQ(page->Grid->width(), 130);
    EXPECT_GT(page->ScrollBox2->horizontalScrollBar()->maximum(), 0);

    // Taller than the box: it scrolls to the last row, and the narrower client keeps its
    // columns whole.
    page->ScrollBox2->resize(400, 120);
    const int client = page->ScrollBox2->viewport()->width();
    EXPECT_LT(client, 400) << "a vertical scroll bar takes its width";
    EXPECT_EQ(page->Grid->ClientWidth(), client);
    EXPECT_EQ(page->Grid->height(), OperatorGridHeight(9, client));
    EXPECT_EQ(page->ScrollBox2->verticalScrollBar()->maximum(),
              page->Grid->height() - page->ScrollBox2->viewport()->height());
}

TEST_F(OperatorsPageTest, AnUnchangedReplyChangesNothingAndAChangedCardIsAllThatIsRepainted) {
    TOperators reply;
    for (int id = 1; id <= 100; ++id)
        reply << Op(id, {}, {Entry(Shop, {u"Продажи"_s})}, id % 3 ? u"В сети"_s : u"Отошёл"_s);
    page->ShowOperators(reply);
    // The first painting has to be over before the log is made, or it would be taken for a repaint
    // caused by the second, equal reply.
    PaintNow();
    QSignalSpy changed(page->Cards, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(page->Cards, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(page->Cards, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(page->Cards, &QAbstractItemModel::modelReset);
    PaintLog log(page->Grid);

    page->ShowOperators(reply);
    EXPECT_EQ(changed.count() + inserted.count() + removed.count() + reset.count(), 0);
    // Gives a queued paint the chance to arrive; without it the log would be empty even if a
    // repaint had been asked for.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.painted.isEmpty());

    // Index 3 is the operator with id 4, online because 4 % 3 is not zero, so this is a real
    // change. Just one dataChanged for that row is expected, without rows removed or inserted or a
    // reset.
    reply[3].status = u"Отошёл"_s;
    page->ShowOperators(reply);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
    EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);
    ASSERT_TRUE(ProcessUntil([&] { return !log.painted.isEmpty(); }));
    // The painted region must equal the one card's rectangle, so repainting a neighbour or the
    // margins fails as well.
    EXPECT_EQ(log.painted, QRegion(page->Grid->CardRect(3)));
}

TEST_F(OperatorsPageTest, ACardShowsItsNameAndStatusAsPlainTextInTheirColours) {
    page->ShowOperators({
        {1, u"Анна"_s, u"В сети"_s, {}, {}},
        {2, u"Борис"_s, u"Отошёл"_s, {}, {}},
        {3, u"<b>W</b>"_s, u"<i>занят</i>"_s, {}, {}},
    });
    const QColor green(0x34, 0xBA, 0x65);
    const QColor orange(0xEB, 0x68, 0x21);
    const QColor nameColour(0x51, 0x55, 0x67);
    const QColor white(0xFF, 0xFF, 0xFF);
    // Both bands start at x 38, to the right of the picture's box, and do not overlap: the name's
    // ends at y 13 and the status's begins at 16. A colour found in one cannot come from the other
    // text.
    const QRect nameBand(38, 2, 82, 12);
    const QRect statusBand(38, 16, 82, 24);

    const QImage online = Card(0);
    ASSERT_EQ(online.size(), QSize(120, 40));
    // The name's thin strokes may be smoothed throughout and never reach the pure colour, hence
    // the tolerance of 24. The status colour is looked for exactly.
    EXPECT_TRUE(HasColour(online, nameBand, nameColour, 24));
    EXPECT_TRUE(HasColour(online, statusBand, green));
    EXPECT_FALSE(HasColour(online, statusBand, orange));
    // White, with no picture: nothing in the picture's box nor left of the texts.
    EXPECT_FALSE(HasColour(online, QRect(0, 0, 38, 40), nameColour, 100));
    for (const QPoint& at : {QPoint(0, 0), QPoint(16, 16), QPoint(119, 39), QPoint(37, 0)})
        EXPECT_EQ(online.pixelColor(at), white) << at.x() << "," << at.y();

    const QImage away = Card(1);
    EXPECT_TRUE(HasColour(away, statusBand, orange));
    EXPECT_FALSE(HasColour(away, statusBand, green));

    // The markup is written out, not obeyed: the name runs as far as its characters do.
    const QImage markup = Card(2);
    EXPECT_TRUE(HasColour(markup, statusBand, orange));
    // Stays at -1 if no name is painted, so an empty band fails the comparison below too.
    int rightmost = -1;
    for (int x = 0; x < markup.width(); ++x)
        for (int y = nameBand.top(); y <= nameBand.bottom(); ++y)
            if (markup.pixelColor(x, y) != white)
                rightmost = std::max(rightmost, x);
    const QFontMetrics name(PixelFont(u"Arial"_s, 12));
    // Had the tags been obeyed, a single "W" would be drawn and end well before the width of
    // "<b>W". Text reaching past that point shows that the closing tag's characters are painted as
    // well.
    EXPECT_GT(rightmost, 38 + name.horizontalAdvance(u"<b>W"_s));
}

// The stand-in service serves the operators' pictures.
class OperatorPicturesTest : public OperatorsPageTest {
protected:
    void SetUp() override {
        // The service must run before the console can be pointed at it, and both come before the
        // page is built, so that no picture is asked for elsewhere.
        service = StartDemoService(TestDemo().data, TestServiceDataDir());
        pointed.emplace(*service);
        OperatorsPageTest::SetUp();
    }

    void TearDown() override {
        // Undone in the reverse order of SetUp, since the pointing was made from the service.
        pointed.reset();
        service.reset();
    }

    // Matches by the beginning of the path, so a full picture path counts that picture and "/img/"
    // counts every picture request together.
    int Requests(const std::string& path) const {
        int count = 0;
        for (const devservice::LoggedRequest& request : service->Requests().Snapshot())
            count += request.path.starts_with(path);
        return count;
    }

    static QImage DemoPicture(const QString& name) {
        return QImage(QString::fromStdString(
                          (devservice::DefaultDemoDataFile().parent_path() / "img").string()) +
                      u"/"_s + name)
            .convertToFormat(QImage::Format_RGB32);
    }

    // Whether the card's picture box shows the picture pixel for pixel.
    bool ShowsPicture(int row, const QImage& picture) const {
        // Compares only the 32 by 32 box from the top left corner, which leaves the texts out and
        // needs an unscaled picture. Equality is exact, as both sides decode the same file.
        return Card(row).copy(0, 0, 32, 32) == picture.copy(0, 0, 32, 32);
    }

    std::unique_ptr<devservice::DevService> service;
    std::optional<ConsolePointedAt> pointed;
};

TEST_F(OperatorPicturesTest, EachPictureIsAskedForOnceAcrossRebuilds) {
    // Two operators share anna.jpg, so the single request expected below covers sharing within one
    // list as well as repeated rebuilds.
    const TOperators reply = {Op(1, u"anna.jpg"_s), Op(2, u"boris.jpg"_s), Op(3, {}),
                              Op(4, u"anna.jpg"_s)};
    page->ShowOperators(reply);
    // Rebuilds while the pictures are on their way, and after they came.
    for (int tick = 0; tick < 5; ++tick) {
        page->ShowOperators(reply);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(ProcessUntil(
        [this] { return pictures.Cached(u"anna.jpg"_s) && pictures.Cached(u"boris.jpg"_s); }));
    // The key identifies the decoded image data. Finding it unchanged after five more rebuilds
    // shows that the cached picture itself is handed out again.
    const qint64 annaKey = pictures.Picture(u"anna.jpg"_s).cacheKey();
    for (int tick = 0; tick < 5; ++tick) {
        page->ShowOperators(reply);
        EXPECT_FALSE(pictures.InFlight(u"anna.jpg"_s));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Requests("/img/anna.jpg"), 1);
    EXPECT_EQ(Requests("/img/boris.jpg"), 1);
    // An empty name asks for nothing, not even "/img/" itself.
    EXPECT_EQ(Requests("/img/"), 2);
    EXPECT_EQ(pictures.Picture(u"anna.jpg"_s).cacheKey(), annaKey) << "decoded once";

    EXPECT_TRUE(ShowsPicture(0, DemoPicture(u"anna.jpg"_s)));
    EXPECT_TRUE(ShowsPicture(1, DemoPicture(u"boris.jpg"_s)));
    EXPECT_TRUE(ShowsPicture(3, DemoPicture(u"anna.jpg"_s)));
    EXPECT_EQ(Card(2).pixelColor(16, 16), QColor(0xFF, 0xFF, 0xFF));
}

TEST_F(OperatorPicturesTest, ACardIsRepaintedWhenItsPictureArrives) {
    page->ShowOperators({Op(1, {}), Op(2, u"vera.jpg"_s)});
    // Everything asked for so far is painted before the picture can arrive.
    PaintNow();
    PaintLog log(page->Grid);
    QSignalSpy ended(&pictures, &PictureService::downloadEnded);
    ASSERT_TRUE(ProcessUntil([&] { return !ended.isEmpty(); }));
    // The second argument of downloadEnded tells whether the picture came. A failed download would
    // leave nothing to repaint and the next wait would only run out.
    ASSERT_TRUE(ended.at(0).at(1).toBool());
    ASSERT_TRUE(ProcessUntil([&] { return !log.painted.isEmpty(); }));
    EXPECT_EQ(log.painted, QRegion(page->Grid->CardRect(1)));
    EXPECT_TRUE(ShowsPicture(1, DemoPicture(u"vera.jpg"_s)));
}

TEST_F(OperatorPicturesTest, WithTheServiceUnreachableTheBoxStaysEmptyAndRebuildsWaitToAskAgain) {
    const TOperators reply = {Op(1, u"egor.jpg"_s)};
    // Shorter than the real minute, long enough for the rebuilds right after the failure.
    pictures.SetRetryAfterFailure(std::chrono::seconds(2));
    QSignalSpy ended(&pictures, &PictureService::downloadEnded);
    // One tick's rebuild, and the download it asked for, over.
    const auto tick = [&] {
        const qsizetype before = ended.size();
        page->ShowOperators(reply);
        return ProcessUntil([&] { return ended.size() > before; });
    };
    service->Stop();
    ASSERT_TRUE(tick());
    EXPECT_FALSE(ended.last().at(1).toBool());
    EXPECT_FALSE(pictures.Cached(u"egor.jpg"_s));
    QImage white(32, 32, QImage::Format_RGB32);
    white.fill(QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(Card(0).copy(0, 0, 32, 32), white);

    // The next rebuilds ask nothing: the failed picture waits its turn.
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        page->ShowOperators(reply);
        EXPECT_FALSE(pictures.InFlight(u"egor.jpg"_s));
    }
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(Card(0).copy(0, 0, 32, 32), white);

    // Back again: once the wait has passed, a rebuild brings the picture.
    service->Start();
    pointed.reset();
    pointed.emplace(*service);
    // Waiting alone brings nothing, as only a rebuild asks again, so each pass of the wait
    // rebuilds. Passes within the pause ask nothing, and those during the download do not ask
    // twice.
    ASSERT_TRUE(ProcessUntil([&] {
        page->ShowOperators(reply);
        return pictures.Cached(u"egor.jpg"_s);
    }));
    EXPECT_TRUE(ended.last().at(1).toBool());
    // The attempt made while the service was stopped never reached its log, so the one request is
    // the successful retry.
    EXPECT_EQ(Requests("/img/egor.jpg"), 1);
    EXPECT_TRUE(ShowsPicture(0, DemoPicture(u"egor.jpg"_s)));
}

// A picture larger than its box, served by a recording server.
TEST(OperatorCardPicture, IsDrawnUnscaledFromTheTopLeftAndCropped) {
    RecordingServer server;
    QImage large(64, 64, QImage::Format_RGB32);
    large.fill(Qt::blue);
    // The temporary painter ends with this statement, so the image is complete before it is saved.
    // Red covers 40 pixels, 8 more than the box, which keeps the colour edge and its JPEG blur
    // away from the pixels checked.
    QPainter(&large).fillRect(0, 0, 40, 40, Qt::red);
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    large.save(&jpeg, "JPG", 100);
    RecordingServer::Reply reply;
    reply.contentType = "image/jpeg";
    reply.body = jpeg.data().toStdString();
    server.SetReply(reply);

    Session session;
    PictureService pictures;
    auto sheet = OperatorsSheet();
    OperatorsPage page(sheet.get(), session, pictures);
    page.Label28->setText(AllSitesChoice);
    page.Label35->setText(AllDepartmentsChoice);
    page.ShowOperators({Op(1, u"large.jpg"_s)});
    // The wait ends however the download went, so the assertion after it is what tells success
    // from failure.
    ASSERT_TRUE(ProcessUntil([&] { return !pictures.InFlight(u"large.jpg"_s); }));
    ASSERT_TRUE(pictures.Cached(u"large.jpg"_s));

    const QImage card =
        page.Grid->grab(page.Grid->CardRect(0)).toImage().convertToFormat(QImage::Format_RGB32);
    // JPEG does not keep colours exactly, even at quality 100, so each channel may differ by up to
    // 23.
    const auto near = [](const QColor& seen, const QColor& expected) {
        return std::abs(seen.red() - expected.red()) < 24 &&
               std::abs(seen.green() - expected.green()) < 24 &&
               std::abs(seen.blue() - expected.blue()) < 24;
    };
    // Scaled to 32 x 32, the blue beyond 40 pixels would show at the box's edge.
    for (const QPoint& at : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        EXPECT_TRUE(near(card.pixelColor(at), Qt::red)) << at.x() << "," << at.y();
    // Both points lie just past the 32 pixel box, one to its right and one below. White there
    // shows that the rest of the picture is cut off rather than painted over the card.
    EXPECT_EQ(card.pixelColor(33, 1), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(card.pixelColor(1, 34), QColor(0xFF, 0xFF, 0xFF));
    // Asserted, not merely expected, because front() on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests().front().target, "/img/large.jpg");
}

} // namespace
