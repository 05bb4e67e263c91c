#include "pages/SitesPage.h"

#include "mainwindow/UiHelpers.h"
#include "mainwindow/Unit4.h"
#include "service/Endpoints.h"
#include "service/ServiceClient.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int SitePanelLeft = 10;
constexpr int SitePanelHeight = 25;
constexpr int MarkWidth = 15;

} // namespace

void TForm4::InsertSiteToScrollBox(int id, const QString& domain) {
    QWidget* owner = ScrollBox3->widget();
    const int index = static_cast<int>(SitePanels().size());

    auto* panel = new QFrame(owner);
    panel->setFrameShape(QFrame::NoFrame);
    SetTag(panel, id);
    SetPanelColour(panel, QColor(0xFF, 0xFF, 0xFF));

    // Made first, so it is the panel's first child: removal reads the domain from it.
    auto* domainLabel = new QLabel(panel);
    domainLabel->setTextFormat(Qt::PlainText);
    domainLabel->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(domainLabel, QColor(0x4B, 0xA9, 0xDF));
    domainLabel->setText(domain);
    domainLabel->move(4, 4);
    domainLabel->adjustSize();

    AddOwnerDrawnItem(OpsSites, domain, [this](QAction* item) { HandleOpsSites(item); });
    AddOwnerDrawnItem(UsersSites, domain, [this](QAction* item) { N5Click(item); });

    const int width = domainLabel->width() + 30;
    panel->setGeometry(SitePanelLeft, SitePanelTop(index), width, SitePanelHeight);

    auto* mark = new ClickableLabel(panel);
    mark->setFont(PixelFont(u"Tahoma"_s, 12));
    SetFontColour(mark, QColor(0xFF, 0x00, 0x00));
    mark->setText(u"x"_s);
    mark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mark->setGeometry(width - MarkWidth, 0, MarkWidth, SitePanelHeight);
    mark->setCursor(Qt::PointingHandCursor);
    connect(mark, &ClickableLabel::clicked, this, [this, mark] { LabelSiteClose(mark); });

    panel->show();
    LaySitesOut();
}

void TForm4::LabelSiteClose(QLabel* mark) {
    QWidget* panel = mark->parentWidget();
    const int siteId = Tag(panel);
    const QString domain = panel->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text();

    // Any completed request counts: the reply is not read. A failed one changes nothing.
    try {
        ServiceClient client;
        PostDeleteSite(client, siteId);
    } catch (const ServiceFailure&) {
        return;
    }

    RemoveItemsWithCaption(OpsSites, domain);
    RemoveItemsWithCaption(UsersSites, domain);

    ReleaseSitePanel(panel);
    LaySitesOut();
}

void TForm4::ClearSitePanels() {
    for (QFrame* panel : SitePanels())
        ReleaseSitePanel(panel);
    LaySitesOut();
}

void TForm4::ReleaseSitePanel(QWidget* panel) {
    // Out of the list at once, released once the event that got here is over.
    panel->hide();
    panel->setParent(nullptr);
    panel->deleteLater();
}

QList<QFrame*> TForm4::SitePanels() const {
    return ScrollBox3->widget()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
}

void TForm4::LaySitesOut() {
    int right = 0;
    int bottom = 0;
    const QList<QFrame*> panels = SitePanels();
    for (qsizetype index = 0; index < panels.size(); ++index) {
        QFrame* panel = panels.at(index);
        panel->move(SitePanelLeft, SitePanelTop(static_cast<int>(index)));
        right = std::max(right, panel->geometry().right() + 1);
        bottom = panel->geometry().bottom() + 1;
    }
    // The scroll box scrolls to every panel, also a long domain's.
    ScrollBox3->widget()->setMinimumSize(right + SitePanelLeft, bottom + SitePanelLeft);
}
