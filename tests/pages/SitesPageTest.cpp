/*
 * Drives the sites page with simulated mouse events against a RecordingServer and checks what is
 * painted, what is posted and how the site menus of the operators and visitors pages follow.
 * AddSites fills the page, and its siteAdded signal puts the items into both menus. ClickMarkOf
 * clicks a panel's remove mark and waits for the answer; on success the panel goes and siteRemoved
 * takes the items out again. Positions come from PanelRect and RemoveMarkRect, and painted text is
 * found by colour in a grabbed image with ColumnsOf.
 */
#include "ProcessUntil.h"
#include "RecordingServer.h"

#include "PageSheets.h"

#include "pages/OperatorGrid.h"
#include "pages/OperatorsPage.h"
#include "pages/PictureService.h"
#include "pages/SitesPage.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The sites page with the two pages whose site filters follow it, wired as the main window
// wires them.
class SitesPageTest : public testing::Test {
protected:
    // The connections have to be in place before the first site is inserted, since the menus learn
    // of sites through these signals alone. The cookie is the value the removal request is
    // expected to carry, and the hook collects service messages so that a test can assert there
    // were none.
    void SetUp() override {
        session.CookieValue = u"ck-7"_s;
        sites = std::make_unique<SitesPage>(sitesSheet.get(), session);
        operators = std::make_unique<OperatorsPage>(operatorsSheet.get(), session, pictures);
        visitors = std::make_unique<VisitorsPage>(visitorsSheet.get(), VisitorStateIcons{},
                                                  VisitorStatePictures{}, pictures);
        QObject::connect(sites.get(), &SitesPage::siteAdded, operators.get(),
                         &OperatorsPage::AddSiteItem);
        QObject::connect(sites.get(), &SitesPage::siteAdded, visitors.get(),
                         &VisitorsPage::AddSiteItem);
        QObject::connect(sites.get(), &SitesPage::siteRemoved, operators.get(),
                         &OperatorsPage::RemoveSiteItems);
        QObject::connect(sites.get(), &SitesPage::siteRemoved, visitors.get(),
                         &VisitorsPage::RemoveSiteItems);
        ServiceMessageHook = [this](const QString& text) { messages << text; };
    }
    // The hook captures the fixture, which is destroyed after each test, so it must be cleared
    // before then.
    void TearDown() override { ServiceMessageHook = nullptr; }

    const QList<SitePanel>& Panels() const { return sites->SitePanels(); }

    // A separator comes back as "-", which the expected lists in the tests count on.
    static QStringList Captions(const QMenu* menu) {
        QStringList captions;
        for (const QAction* item : menu->actions())
            captions << ItemCaption(item);
        return captions;
    }

    // The sites as the sign-in leaves the menus: the sites, a separator and the "all" item.
    void AddSites(const std::vector<std::pair<int, QString>>& added) {
        for (const auto& [id, domain] : added)
            sites->InsertSiteToScrollBox(id, domain);
        operators->EndFilterMenus();
        visitors->EndFilterMenus();
    }

    // Computed from the current layout: after a removal the same index means another site, or
    // none.
    QPoint MarkOf(int index) const {
        return RemoveMarkRect(sites->Panels->PanelRect(index)).center();
    }

    // Clicks the mark of the panel at index and waits until its removal has been answered.
    void ClickMarkOf(int index) {
        // The key still identifies the clicked panel after the rows below it have moved up; the
        // index would not.
        const uint64_t key = Panels().at(index).key;
        const size_t before = server.Requests().size();
        QTest::mouseClick(sites->Panels, Qt::LeftButton, {}, MarkOf(index));
        // The first wait proves that the click sent a request. The second ends when the panel is
        // gone or, after a failed removal that leaves it in place, when the view is no longer
        // busy. A failed ASSERT here leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(ProcessUntil([&] { return server.Requests().size() > before; }));
        ASSERT_TRUE(ProcessUntil(
            [&] { return sites->Panels->IndexOfKey(key) < 0 || !IsBusy(sites->Panels); }));
    }

    QList<int> Tops() const {
        QList<int> tops;
        for (qsizetype index = 0; index < Panels().size(); ++index)
            tops << sites->Panels->PanelRect(index).top();
        return tops;
    }

    QList<int> Ids() const {
        QList<int> ids;
        for (const SitePanel& panel : Panels())
            ids << panel.id;
        return ids;
    }

    // The panels as painted, in the view's own coordinates.
    QImage Shown() const {
        ShowPage();
        return sites->Panels->grab().toImage();
    }

    // The fixed size gives the painting tests a known area, and showing the sheet lets the scroll
    // area lay out its contents before anything is grabbed or scrolled.
    void ShowPage() const {
        sitesSheet->resize(600, 400);
        sites->ScrollBox3->setGeometry(sitesSheet->rect());
        sitesSheet->show();
    }

    // Members are destroyed in reverse order, so the pages go before the sheets, pictures and
    // session they were built with. Keep the pages below those.
    RecordingServer server;
    Session session;
    PictureService pictures;
    std::unique_ptr<QWidget> sitesSheet = SitesSheet();
    std::unique_ptr<QWidget> operatorsSheet = OperatorsSheet();
    std::unique_ptr<QWidget> visitorsSheet = VisitorsSheet();
    std::unique_ptr<SitesPage> sites;
    std::unique_ptr<OperatorsPage> operators;
    std::unique_ptr<VisitorsPage> visitors;
    QStringList messages;
};

// The columns of the image, within the rectangle, that hold a pixel of the colour.
QList<int> ColumnsOf(const QImage& image, const QRect& rect, bool (*colour)(QRgb)) {
    // The columns come out in ascending order and, through the break, once each, so first() and
    // last() are the left and right edges of the painted text. The rectangle has to lie within the
    // image, as pixel() is not valid outside it.
    QList<int> columns;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            if (colour(image.pixel(x, y))) {
                columns << x;
                break;
            }
        }
    }
    return columns;
}

// Anti-aliased text keeps its hue: the domain's blue, the mark's red.
bool IsBlue(QRgb pixel) {
    // White and grey fail because their channels are equal. Blue blended half into white, about
    // (128, 128, 255), still passes, as 255 > 168.
    return qBlue(pixel) > qRed(pixel) + 40;
}

// Red must lead both other channels, so blue and white fail, while red blended half into white,
// about (255, 128, 128), passes with 255 > 188.
bool IsRed(QRgb pixel) {
    return qRed(pixel) > qGreen(pixel) + 60 && qRed(pixel) > qBlue(pixel) + 60;
}

// The mask drops the alpha byte, so only the colour is compared.
bool IsWhite(QRgb pixel) {
    return (pixel & 0xFFFFFF) == 0xFFFFFF;
}

TEST_F(SitesPageTest, EachSiteGetsAPanelAndAnItemInBothSiteMenus) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta-beta-beta.ru"_s}, {33, u"gamma.ru"_s}});

    EXPECT_EQ(Ids(), QList<int>({11, 22, 33}));
    // Rows are 30 pixels apart from a margin of 10. A panel is 25 high, so the first covers 10 to
    // 34 and leaves 35 to 39 blank before the next.
    EXPECT_EQ(Tops(), QList<int>({10, 40, 70}));
    const QImage shown = Shown();
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const QRect panel = sites->Panels->PanelRect(index);
        EXPECT_EQ(panel.x(), 10);
        EXPECT_EQ(panel.height(), 25);
        const QRect mark = RemoveMarkRect(panel);
        // QRect::right() is the last column inside the rectangle, hence 14 for a mark 15 wide: a
        // panel with right() at 109 has its mark in columns 95 to 109.
        EXPECT_EQ(mark, QRect(panel.right() - 14, panel.top(), 15, 25));
        // The domain in blue from 4 pixels in, up to the mark; the red "x" in the mark.
        const QList<int> domain = ColumnsOf(shown, panel, IsBlue);
        ASSERT_FALSE(domain.isEmpty());
        EXPECT_GE(domain.first(), panel.left() + 4);
        EXPECT_LE(domain.first(), panel.left() + 6);
        EXPECT_LT(domain.last(), mark.left());
        // The text must also end close to the mark, which shows that the panel is sized to its
        // domain.
        EXPECT_GE(domain.last(), mark.left() - 20);
        const QList<int> x = ColumnsOf(shown, panel, IsRed);
        ASSERT_FALSE(x.isEmpty());
        EXPECT_GE(x.first(), mark.left());
        // Nothing between the rows.
        EXPECT_TRUE(
            ColumnsOf(shown, QRect(0, panel.bottom() + 1, shown.width(), 5), [](QRgb pixel) {
                return !IsWhite(pixel);
            }).isEmpty());
    }
    // The longer domain makes the wider panel.
    EXPECT_GT(sites->Panels->PanelRect(1).width(), sites->Panels->PanelRect(0).width() + 40);

    EXPECT_EQ(Captions(operators->OpsSites),
              QStringList({u"alpha.ru"_s, u"beta-beta-beta.ru"_s, u"gamma.ru"_s, u"-"_s,
                           u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(visitors->UsersSites), QStringList({u"alpha.ru"_s, u"beta-beta-beta.ru"_s,
                                                           u"gamma.ru"_s, u"-"_s, u"Все сайты"_s}));
    EXPECT_TRUE(IsOwnerDrawn(operators->OpsSites));
    EXPECT_TRUE(IsOwnerDrawn(visitors->UsersSites));

    // The site items choose the filters of the operators and visitors pages.
    operators->OpsSites->actions().at(1)->trigger();
    EXPECT_EQ(operators->Label28->text(), u"beta-beta-beta.ru"_s);
    visitors->UsersSites->actions().at(2)->trigger();
    EXPECT_EQ(visitors->Label26->text(), u"gamma.ru"_s);
}

TEST_F(SitesPageTest, RemovingTheMiddleSitePostsItsIdAndClosesTheGap) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta.ru"_s}, {33, u"gamma.ru"_s}});

    ClickMarkOf(1);

    const std::vector<RecordingServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().path, "/sitesusers/deletesite.php");
    ASSERT_TRUE(requests.front().form.ok()) << requests.front().form.error;
    ASSERT_EQ(requests.front().form.fields.size(), 2u);
    EXPECT_EQ(requests.front().form.fields.at(0).name, "cookies");
    EXPECT_EQ(requests.front().form.fields.at(0).value, "ck-7");
    EXPECT_EQ(requests.front().form.fields.at(1).name, "siteid");
    EXPECT_EQ(requests.front().form.fields.at(1).value, "22");

    EXPECT_EQ(Ids(), QList<int>({11, 33}));
    EXPECT_EQ(Tops(), QList<int>({10, 40}));
    EXPECT_EQ(Captions(operators->OpsSites),
              QStringList({u"alpha.ru"_s, u"gamma.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(visitors->UsersSites),
              QStringList({u"alpha.ru"_s, u"gamma.ru"_s, u"-"_s, u"Все сайты"_s}));
    EXPECT_TRUE(messages.isEmpty());
    // The third row is empty now.
    const QImage shown = Shown();
    // This is where gamma.ru stood before it moved up to 40, so a leftover of the old painting
    // would show here.
    EXPECT_TRUE(ColumnsOf(shown, QRect(0, 70, shown.width(), 25), [](QRgb pixel) {
                    return !IsWhite(pixel);
                }).isEmpty());

    // A site added now takes the next free row.
    sites->InsertSiteToScrollBox(44, u"delta.ru"_s);
    // Two panels remain, so the new one lands at 10 + 2 * 30 = 70, not below the row that was
    // vacated.
    EXPECT_EQ(Tops(), QList<int>({10, 40, 70}));
}

TEST_F(SitesPageTest, OnlyAPressAndReleaseOnTheMarkRemoves) {
    AddSites({{11, u"alpha.ru"_s}});
    const QRect panel = sites->Panels->PanelRect(0);
    // On the domain, right of the panel, or pressed on the mark and released elsewhere.
    QTest::mouseClick(sites->Panels, Qt::LeftButton, {}, panel.center() - QPoint(10, 0));
    QTest::mouseClick(sites->Panels, Qt::LeftButton, {},
                      QPoint(panel.right() + 3, panel.center().y()));
    QTest::mouseClick(sites->Panels, Qt::RightButton, {}, MarkOf(0));
    QTest::mousePress(sites->Panels, Qt::LeftButton, {}, MarkOf(0));
    QTest::mouseRelease(sites->Panels, Qt::LeftButton, {}, panel.center() - QPoint(10, 0));
    // Lets pending events run before the requests are counted, so that work queued by the clicks
    // gets its turn.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(Ids(), QList<int>({11}));

    // The mark alone shows the pointing hand.
    ShowPage();
    QTest::mouseMove(sites->Panels, MarkOf(0));
    EXPECT_EQ(sites->Panels->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(sites->Panels, panel.center() - QPoint(10, 0));
    EXPECT_EQ(sites->Panels->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SitesPageTest, RemovingADuplicatedDomainTakesEveryItemButOnePanel) {
    AddSites({{1, u"same.ru"_s}, {2, u"other.ru"_s}, {3, u"same.ru"_s}});

    ClickMarkOf(0);

    ASSERT_EQ(server.Requests().size(), 1u);
    // The panel of site 3 stays although both menu items named same.ru go: the menus drop items by
    // domain, the page drops just the panel that was clicked.
    EXPECT_EQ(Ids(), QList<int>({2, 3}));
    EXPECT_EQ(Tops(), QList<int>({10, 40}));
    EXPECT_EQ(Captions(operators->OpsSites),
              QStringList({u"other.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(visitors->UsersSites), QStringList({u"other.ru"_s, u"-"_s, u"Все сайты"_s}));
}

TEST_F(SitesPageTest, RemovingTheLastSiteLeavesTheTrailingItems) {
    AddSites({{5, u"only.ru"_s}});
    ClickMarkOf(0);
    EXPECT_TRUE(Panels().isEmpty());
    // Without panels the margins do not count either; a single panel would need 10 + 25 + 10 = 45.
    EXPECT_EQ(sites->Panels->minimumHeight(), 0);
    EXPECT_EQ(Captions(operators->OpsSites), QStringList({u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(visitors->UsersSites), QStringList({u"-"_s, u"Все сайты"_s}));
}

TEST_F(SitesPageTest, AFailedRemovalChangesNothingAndSaysNothing) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta.ru"_s}});
    const QStringList opsBefore = Captions(operators->OpsSites);
    const QStringList usersBefore = Captions(visitors->UsersSites);
    RecordingServer::Reply failing;
    failing.status = 500;
    server.SetReply(failing);

    ClickMarkOf(0);

    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Ids(), QList<int>({11, 22}));
    EXPECT_EQ(Tops(), QList<int>({10, 40}));
    EXPECT_EQ(Captions(operators->OpsSites), opsBefore);
    EXPECT_EQ(Captions(visitors->UsersSites), usersBefore);
    EXPECT_TRUE(messages.isEmpty());
    // The view must accept clicks again after the failure, so that the removal can be retried.
    EXPECT_TRUE(sites->Panels->isEnabled());
}

TEST_F(SitesPageTest, ALongDomainWidensItsPanelAndIsNotCut) {
    const QString longDomain =
        u"a-very-long-subdomain.of-some-rather-long-domain-name.example.ru"_s;
    AddSites({{1, u"a.ru"_s}, {2, longDomain}});
    const QRect shortPanel = sites->Panels->PanelRect(0);
    const QRect longPanel = sites->Panels->PanelRect(1);
    EXPECT_GT(longPanel.width(), shortPanel.width() + 200);
    // The list scrolls far enough to show it whole, with the margin below the last panel.
    EXPECT_EQ(sites->Panels->minimumWidth(), longPanel.right() + 1 + 10);
    // bottom() is the last row inside the panel, so 1 is added before the margin of 10: the second
    // panel ends at 64, which makes the height 75.
    EXPECT_EQ(sites->Panels->minimumHeight(), longPanel.bottom() + 1 + 10);
    // The whole domain is painted, before its mark.
    const QImage shown = Shown();
    const QList<int> domain = ColumnsOf(shown, longPanel, IsBlue);
    ASSERT_FALSE(domain.isEmpty());
    EXPECT_GE(domain.last(), longPanel.right() - 15 - 20);
    EXPECT_GE(ColumnsOf(shown, longPanel, IsRed).first(), longPanel.right() - 14);
}

TEST_F(SitesPageTest, ADomainIsShownAsTypedNeverAsMarkup) {
    // Besides tags and an entity, the domain holds an ampersand, which Qt menu texts read as a
    // shortcut marker; ItemCaption must still give back the domain as typed.
    AddSites({{1, u"<b>bold</b>&amp;.ru"_s}});
    EXPECT_EQ(Panels().at(0).domain, u"<b>bold</b>&amp;.ru"_s);
    EXPECT_EQ(ItemCaption(operators->OpsSites->actions().first()), u"<b>bold</b>&amp;.ru"_s);
}

TEST_F(SitesPageTest, ASecondClickWhileTheRemovalIsOutIsIgnored) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta.ru"_s}});
    RecordingServer::Reply slow;
    // The stall keeps the removal unanswered long enough for the further clicks to arrive while
    // the view is busy.
    slow.stall = std::chrono::milliseconds(300);
    server.SetReply(slow);
    const QPoint second = MarkOf(1);
    QTest::mouseClick(sites->Panels, Qt::LeftButton, {}, MarkOf(0));
    EXPECT_TRUE(IsBusy(sites->Panels));
    QTest::mouseClick(sites->Panels, Qt::LeftButton, {}, MarkOf(0));
    QTest::mouseClick(sites->Panels, Qt::LeftButton, {}, second);
    ASSERT_TRUE(ProcessUntil([this] { return Panels().size() == 1; }));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Ids(), QList<int>({22}));
    EXPECT_FALSE(IsBusy(sites->Panels));
}

TEST_F(SitesPageTest, ASignInDuringTheRemovalLeavesTheNewSitesAlone) {
    AddSites({{11, u"alpha.ru"_s}});
    RecordingServer::Reply slow;
    slow.stall = std::chrono::milliseconds(300);
    server.SetReply(slow);
    QTest::mouseClick(sites->Panels, Qt::LeftButton, {}, MarkOf(0));
    sites->ClearSitePanels();
    // The new panel has the same id and domain as the one being removed, so the late answer must
    // be matched to the panel that was clicked; matching by id would take the new one away.
    sites->InsertSiteToScrollBox(11, u"alpha.ru"_s);
    ASSERT_TRUE(ProcessUntil([this] { return !IsBusy(sites->Panels); }));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Ids(), QList<int>({11}));
}

TEST_F(SitesPageTest, ThousandsOfSitesStackInOrderAndTheLastIsReachable) {
    for (int id = 1; id <= 3000; ++id)
        sites->InsertSiteToScrollBox(id, u"site-%1.example"_s.arg(id));
    ASSERT_EQ(Panels().size(), 3000);
    EXPECT_EQ(Panels().at(1233).id, 1234);
    // Index 1233 gives 30 * 1233 + 10 = 37000, so the spacing holds exactly far down the list.
    EXPECT_EQ(sites->Panels->PanelRect(1233).top(), 30 * 1233 + 10);
    EXPECT_EQ(sites->Panels->minimumHeight(), sites->Panels->PanelRect(2999).bottom() + 1 + 10);
    // Scrolled to the end, the last panel is shown with its mark.
    ShowPage();
    // The page has to be shown first, because the scroll bar gets its range from the layout.
    sites->ScrollBox3->verticalScrollBar()->setValue(
        sites->ScrollBox3->verticalScrollBar()->maximum());
    const QRect last = sites->Panels->PanelRect(2999);
    // PanelRect is in the coordinates of the whole list, while the grab below covers just the
    // viewport, so the rectangle is mapped through the scroll position.
    const QRect shownLast(sites->Panels->mapTo(sites->ScrollBox3->viewport(), last.topLeft()),
                          last.size());
    const QImage shown = sites->ScrollBox3->viewport()->grab().toImage();
    // Asserted before the pixels are read, since ColumnsOf needs a rectangle inside the image.
    ASSERT_TRUE(shown.rect().contains(shownLast));
    EXPECT_FALSE(ColumnsOf(shown, shownLast, IsBlue).isEmpty());
    EXPECT_FALSE(ColumnsOf(shown, shownLast, IsRed).isEmpty());
}

} // namespace
