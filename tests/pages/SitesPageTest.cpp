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
#include <QFrame>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The sites page with the two pages whose site filters follow it, wired as the main window
// wires them.
class SitesPageTest : public testing::Test {
protected:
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
    void TearDown() override { ServiceMessageHook = nullptr; }

    QList<QFrame*> Panels() const { return sites->SitePanels(); }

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

    static QLabel* MarkOf(QFrame* panel) {
        return panel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).last();
    }

    // Clicks a site's mark and waits until its removal has been answered.
    void ClickMarkOf(QFrame* panel) {
        QLabel* mark = MarkOf(panel);
        const size_t before = server.Requests().size();
        QTest::mouseClick(mark, Qt::LeftButton);
        ASSERT_TRUE(ProcessUntil([&] { return server.Requests().size() > before; }));
        ASSERT_TRUE(
            ProcessUntil([&] { return !sites->SitePanels().contains(panel) || !IsBusy(mark); }));
    }

    static QList<int> Tops(const QList<QFrame*>& panels) {
        QList<int> tops;
        for (const QFrame* panel : panels)
            tops << panel->y();
        return tops;
    }

    RecordingServer server;
    Session session;
    PictureService pictures;
    std::unique_ptr<QWidget> sitesSheet = PageTabSheet({}, "ScrollBox3");
    std::unique_ptr<QWidget> operatorsSheet =
        PageTabSheet<OperatorGrid>({"Label28", "Label35"}, "ScrollBox2");
    std::unique_ptr<QWidget> visitorsSheet = PageTabSheet({"Label25", "Label26"}, "ScrollBox4");
    std::unique_ptr<SitesPage> sites;
    std::unique_ptr<OperatorsPage> operators;
    std::unique_ptr<VisitorsPage> visitors;
    QStringList messages;
};

TEST_F(SitesPageTest, EachSiteGetsAPanelAndAnItemInBothSiteMenus) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta.ru"_s}, {33, u"gamma.ru"_s}});

    const QList<QFrame*> panels = Panels();
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(Tops(panels), QList<int>({10, 40, 70}));
    const std::vector<std::pair<int, QString>> expected = {
        {11, u"alpha.ru"_s}, {22, u"beta.ru"_s}, {33, u"gamma.ru"_s}};
    for (qsizetype index = 0; index < panels.size(); ++index) {
        QFrame* panel = panels.at(index);
        SCOPED_TRACE(index);
        EXPECT_EQ(Tag(panel), expected.at(index).first);
        EXPECT_EQ(panel->x(), 10);
        EXPECT_EQ(panel->height(), 25);
        EXPECT_EQ(PanelColour(panel), QColor(0xFF, 0xFF, 0xFF));
        const QList<QLabel*> labels =
            panel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(labels.size(), 2);
        QLabel* domain = labels.first();
        EXPECT_EQ(domain->text(), expected.at(index).second);
        EXPECT_EQ(domain->pos(), QPoint(4, 4));
        EXPECT_EQ(domain->font().family(), u"Arial"_s);
        EXPECT_EQ(domain->font().pixelSize(), 13);
        EXPECT_EQ(domain->palette().color(QPalette::WindowText), QColor(0x4B, 0xA9, 0xDF));
        EXPECT_EQ(domain->textFormat(), Qt::PlainText);
        EXPECT_EQ(panel->width(), domain->width() + 30);
        QLabel* mark = labels.last();
        EXPECT_EQ(mark->text(), u"x"_s);
        EXPECT_EQ(mark->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
        EXPECT_EQ(mark->geometry(), QRect(panel->width() - 15, 0, 15, 25));
    }
    EXPECT_EQ(Captions(operators->OpsSites),
              QStringList({u"alpha.ru"_s, u"beta.ru"_s, u"gamma.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(visitors->UsersSites),
              QStringList({u"alpha.ru"_s, u"beta.ru"_s, u"gamma.ru"_s, u"-"_s, u"Все сайты"_s}));
    EXPECT_TRUE(IsOwnerDrawn(operators->OpsSites));
    EXPECT_TRUE(IsOwnerDrawn(visitors->UsersSites));

    // The site items choose the filters of the operators and visitors pages.
    operators->OpsSites->actions().at(1)->trigger();
    EXPECT_EQ(operators->Label28->text(), u"beta.ru"_s);
    visitors->UsersSites->actions().at(2)->trigger();
    EXPECT_EQ(visitors->Label26->text(), u"gamma.ru"_s);
}

TEST_F(SitesPageTest, RemovingTheMiddleSitePostsItsIdAndClosesTheGap) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta.ru"_s}, {33, u"gamma.ru"_s}});
    QFrame* third = Panels().at(2);

    ClickMarkOf(Panels().at(1));

    const std::vector<RecordingServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().path, "/sitesusers/deletesite.php");
    ASSERT_TRUE(requests.front().form.ok()) << requests.front().form.error;
    ASSERT_EQ(requests.front().form.fields.size(), 2u);
    EXPECT_EQ(requests.front().form.fields.at(0).name, "cookies");
    EXPECT_EQ(requests.front().form.fields.at(0).value, "ck-7");
    EXPECT_EQ(requests.front().form.fields.at(1).name, "siteid");
    EXPECT_EQ(requests.front().form.fields.at(1).value, "22");

    const QList<QFrame*> panels = Panels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels.at(1), third);
    EXPECT_EQ(Tops(panels), QList<int>({10, 40}));
    EXPECT_EQ(Captions(operators->OpsSites),
              QStringList({u"alpha.ru"_s, u"gamma.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(visitors->UsersSites),
              QStringList({u"alpha.ru"_s, u"gamma.ru"_s, u"-"_s, u"Все сайты"_s}));
    EXPECT_TRUE(messages.isEmpty());

    // A site added now takes the next free row.
    sites->InsertSiteToScrollBox(44, u"delta.ru"_s);
    EXPECT_EQ(Tops(Panels()), QList<int>({10, 40, 70}));
}

TEST_F(SitesPageTest, RemovingADuplicatedDomainTakesEveryItemButOnePanel) {
    AddSites({{1, u"same.ru"_s}, {2, u"other.ru"_s}, {3, u"same.ru"_s}});

    ClickMarkOf(Panels().at(0));

    ASSERT_EQ(server.Requests().size(), 1u);
    const QList<QFrame*> panels = Panels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(Tag(panels.at(0)), 2);
    EXPECT_EQ(Tag(panels.at(1)), 3);
    EXPECT_EQ(Tops(panels), QList<int>({10, 40}));
    EXPECT_EQ(Captions(operators->OpsSites),
              QStringList({u"other.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(visitors->UsersSites), QStringList({u"other.ru"_s, u"-"_s, u"Все сайты"_s}));
}

TEST_F(SitesPageTest, RemovingTheLastSiteLeavesTheTrailingItems) {
    AddSites({{5, u"only.ru"_s}});
    ClickMarkOf(Panels().at(0));
    EXPECT_TRUE(Panels().isEmpty());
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

    ClickMarkOf(Panels().at(0));

    EXPECT_EQ(server.Requests().size(), 1u);
    ASSERT_EQ(Panels().size(), 2);
    EXPECT_EQ(Tops(Panels()), QList<int>({10, 40}));
    EXPECT_EQ(Tag(Panels().at(0)), 11);
    EXPECT_EQ(Captions(operators->OpsSites), opsBefore);
    EXPECT_EQ(Captions(visitors->UsersSites), usersBefore);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SitesPageTest, ALongDomainWidensItsPanelAndIsNotCut) {
    const QString longDomain =
        u"a-very-long-subdomain.of-some-rather-long-domain-name.example.ru"_s;
    AddSites({{1, u"a.ru"_s}, {2, longDomain}});
    QFrame* shortPanel = Panels().at(0);
    QFrame* longPanel = Panels().at(1);
    QLabel* domain = longPanel->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_GE(domain->width(), domain->fontMetrics().horizontalAdvance(longDomain));
    EXPECT_EQ(longPanel->width(), domain->width() + 30);
    EXPECT_GT(longPanel->width(), shortPanel->width() + 200);
    EXPECT_EQ(MarkOf(longPanel)->x(), longPanel->width() - 15);
    // The list scrolls far enough to show it whole.
    EXPECT_GE(sites->ScrollBox3->widget()->minimumWidth(), longPanel->geometry().right());
}

TEST_F(SitesPageTest, ADomainIsShownAsTypedNeverAsMarkup) {
    AddSites({{1, u"<b>bold</b>&amp;.ru"_s}});
    QLabel* domain = Panels().at(0)->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(domain->textFormat(), Qt::PlainText);
    EXPECT_EQ(ItemCaption(operators->OpsSites->actions().first()), u"<b>bold</b>&amp;.ru"_s);
}

TEST_F(SitesPageTest, ASecondClickWhileTheRemovalIsOutIsIgnored) {
    AddSites({{11, u"alpha.ru"_s}});
    RecordingServer::Reply slow;
    slow.stall = std::chrono::milliseconds(300);
    server.SetReply(slow);
    QLabel* mark = MarkOf(Panels().at(0));
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_TRUE(IsBusy(mark));
    QTest::mouseClick(mark, Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([this] { return Panels().isEmpty(); }));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(SitesPageTest, ThousandsOfSitesStackInOrderAndAreFoundById) {
    for (int id = 1; id <= 3000; ++id)
        sites->InsertSiteToScrollBox(id, u"site-%1.example"_s.arg(id));
    ASSERT_EQ(Panels().size(), 3000);
    EXPECT_EQ(Tag(sites->SitePanel(1234)), 1234);
    EXPECT_EQ(sites->SitePanel(1234)->y(), SitePanelTop(1233));
    EXPECT_EQ(sites->SitePanel(9999), nullptr);
    EXPECT_GE(sites->ScrollBox3->widget()->minimumHeight(),
              sites->SitePanel(3000)->geometry().bottom());
}

} // namespace
