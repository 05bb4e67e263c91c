#include "RecordingServer.h"

#include "mainwindow/UiHelpers.h"
#include "mainwindow/Unit4.h"
#include "pages/SitesPage.h"
#include "service/ProgramState.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class SitesPage : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        form = std::make_unique<TForm4>();
        CookieValue = u"ck-7"_s;
        ServiceMessageHook = [this](const QString& text) { messages << text; };
    }
    void TearDown() override { ServiceMessageHook = nullptr; }

    QList<QFrame*> Panels() const {
        return form->ScrollBox3->widget()->findChildren<QFrame*>(QString(),
                                                                 Qt::FindDirectChildrenOnly);
    }

    static QStringList Captions(const QMenu* menu) {
        QStringList captions;
        for (const QAction* item : menu->actions())
            captions << ItemCaption(item);
        return captions;
    }

    // The sites as the sign-in leaves the menus: the sites, a separator and the "all" item.
    void AddSites(const std::vector<std::pair<int, QString>>& sites) {
        for (const auto& [id, domain] : sites)
            form->InsertSiteToScrollBox(id, domain);
        AddOwnerDrawnItem(form->OpsSites, u"-"_s, {});
        AddOwnerDrawnItem(form->OpsSites, u"Всех сайтах"_s, {});
        AddOwnerDrawnItem(form->UsersSites, u"-"_s, {});
        AddOwnerDrawnItem(form->UsersSites, u"Все сайты"_s, {});
    }

    static QLabel* MarkOf(QFrame* panel) {
        return panel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).last();
    }

    static QList<int> Tops(const QList<QFrame*>& panels) {
        QList<int> tops;
        for (const QFrame* panel : panels)
            tops << panel->y();
        return tops;
    }

    RecordingServer server;
    std::unique_ptr<TForm4> form;
    QStringList messages;
};

TEST(SitePanelTop, PanelsStackThirtyPixelsApart) {
    const std::vector<std::pair<int, int>> rows = {{0, 10}, {1, 40}, {2, 70}, {10, 310}};
    for (const auto& [index, top] : rows)
        EXPECT_EQ(SitePanelTop(index), top) << index;
}

TEST_F(SitesPage, EachSiteGetsAPanelAndAnItemInBothSiteMenus) {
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
    EXPECT_EQ(Captions(form->OpsSites),
              QStringList({u"alpha.ru"_s, u"beta.ru"_s, u"gamma.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(form->UsersSites),
              QStringList({u"alpha.ru"_s, u"beta.ru"_s, u"gamma.ru"_s, u"-"_s, u"Все сайты"_s}));
    EXPECT_TRUE(IsOwnerDrawn(form->OpsSites));
    EXPECT_TRUE(IsOwnerDrawn(form->UsersSites));

    // The site items choose the filters of the operators and visitors pages.
    form->OpsSites->actions().at(1)->trigger();
    EXPECT_EQ(form->Label28->text(), u"beta.ru"_s);
    form->UsersSites->actions().at(2)->trigger();
    EXPECT_EQ(form->Label26->text(), u"gamma.ru"_s);
}

TEST_F(SitesPage, RemovingTheMiddleSitePostsItsIdAndClosesTheGap) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta.ru"_s}, {33, u"gamma.ru"_s}});
    QFrame* third = Panels().at(2);

    QTest::mouseClick(MarkOf(Panels().at(1)), Qt::LeftButton);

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
    EXPECT_EQ(Captions(form->OpsSites),
              QStringList({u"alpha.ru"_s, u"gamma.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(form->UsersSites),
              QStringList({u"alpha.ru"_s, u"gamma.ru"_s, u"-"_s, u"Все сайты"_s}));
    EXPECT_TRUE(messages.isEmpty());

    // A site added now takes the next free row.
    form->InsertSiteToScrollBox(44, u"delta.ru"_s);
    EXPECT_EQ(Tops(Panels()), QList<int>({10, 40, 70}));
}

TEST_F(SitesPage, RemovingADuplicatedDomainTakesEveryItemButOnePanel) {
    AddSites({{1, u"same.ru"_s}, {2, u"other.ru"_s}, {3, u"same.ru"_s}});

    QTest::mouseClick(MarkOf(Panels().at(0)), Qt::LeftButton);

    ASSERT_EQ(server.Requests().size(), 1u);
    const QList<QFrame*> panels = Panels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(Tag(panels.at(0)), 2);
    EXPECT_EQ(Tag(panels.at(1)), 3);
    EXPECT_EQ(Tops(panels), QList<int>({10, 40}));
    EXPECT_EQ(Captions(form->OpsSites), QStringList({u"other.ru"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(form->UsersSites), QStringList({u"other.ru"_s, u"-"_s, u"Все сайты"_s}));
}

TEST_F(SitesPage, RemovingTheLastSiteLeavesTheTrailingItems) {
    AddSites({{5, u"only.ru"_s}});
    QTest::mouseClick(MarkOf(Panels().at(0)), Qt::LeftButton);
    EXPECT_TRUE(Panels().isEmpty());
    EXPECT_EQ(Captions(form->OpsSites), QStringList({u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(form->UsersSites), QStringList({u"-"_s, u"Все сайты"_s}));
}

TEST_F(SitesPage, AFailedRemovalChangesNothingAndSaysNothing) {
    AddSites({{11, u"alpha.ru"_s}, {22, u"beta.ru"_s}});
    const QStringList opsBefore = Captions(form->OpsSites);
    const QStringList usersBefore = Captions(form->UsersSites);
    RecordingServer::Reply failing;
    failing.status = 500;
    server.SetReply(failing);

    QTest::mouseClick(MarkOf(Panels().at(0)), Qt::LeftButton);

    EXPECT_EQ(server.Requests().size(), 1u);
    ASSERT_EQ(Panels().size(), 2);
    EXPECT_EQ(Tops(Panels()), QList<int>({10, 40}));
    EXPECT_EQ(Tag(Panels().at(0)), 11);
    EXPECT_EQ(Captions(form->OpsSites), opsBefore);
    EXPECT_EQ(Captions(form->UsersSites), usersBefore);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SitesPage, ALongDomainWidensItsPanelAndIsNotCut) {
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
    EXPECT_GE(form->ScrollBox3->widget()->minimumWidth(), longPanel->geometry().right());
}

TEST_F(SitesPage, ADomainIsShownAsTypedNeverAsMarkup) {
    AddSites({{1, u"<b>bold</b>&amp;.ru"_s}});
    QLabel* domain = Panels().at(0)->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(domain->textFormat(), Qt::PlainText);
    EXPECT_EQ(ItemCaption(form->OpsSites->actions().first()), u"<b>bold</b>&amp;.ru"_s);
}

} // namespace
