#include "pages/SitesPage.h"

#include "service/Endpoints.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"
#include "widgets/UiHelpers.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int SitePanelLeft = 10;
constexpr int SitePanelHeight = 25;
constexpr int MarkWidth = 15;

} // namespace

SitesPage::SitesPage(QWidget* tabSheet, const Session& session, QObject* parent)
    : QObject(parent)
    , ScrollBox3(TakeControl<QScrollArea>(tabSheet, "ScrollBox3"))
    , session(session) {}

void SitesPage::InsertSiteToScrollBox(int id, const QString& domain) {
    QWidget* owner = ScrollBox3->widget();
    const int index = static_cast<int>(panels.size());

    auto* panel = new QFrame(owner);
    panel->setFrameShape(QFrame::NoFrame);
    SetTag(panel, id);
    SetPanelColour(panel, QColor(0xFF, 0xFF, 0xFF));

    QLabel* domainLabel = NewPlainLabel(panel);
    domainLabel->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(domainLabel, QColor(0x4B, 0xA9, 0xDF));
    domainLabel->setText(domain);
    domainLabel->move(4, 4);
    domainLabel->adjustSize();

    Q_EMIT siteAdded(domain);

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

    panels.append(panel);
    panelsById.insert(id, panel);
    domainLabels.insert(panel, domainLabel);
    panel->show();
    // A new panel goes below the others: only the scrolled area grows, nothing moves.
    GrowContentsFor(panel);
}

QCoro::Task<> SitesPage::LabelSiteClose(QLabel* mark) {
    const QPointer<QFrame> panel(qobject_cast<QFrame*>(mark->parentWidget()));
    const QPointer<SitesPage> self(this);
    const int siteId = Tag(panel);
    const QString cookie = session.CookieValue;

    // Any completed request counts: the reply is not read. A failed one changes nothing.
    auto removal = PostAction(mark, OnFailure::Silent, [cookie, siteId](ServiceClient& client) {
        PostDeleteSite(client, cookie, siteId);
    });
    const auto removed = co_await removal;
    if (!removed || !self || !panel || !panels.contains(panel.data()))
        co_return;

    Q_EMIT siteRemoved(domainLabels.value(panel)->text());
    ReleaseSitePanel(panel);
    LaySitesOut();
}

void SitesPage::ClearSitePanels() {
    const QList<QFrame*> released = panels;
    for (QFrame* panel : released)
        ReleaseSitePanel(panel);
    LaySitesOut();
}

void SitesPage::ReleaseSitePanel(QFrame* panel) {
    panels.removeOne(panel);
    domainLabels.remove(panel);
    const int id = Tag(panel);
    if (panelsById.value(id) == panel) {
        panelsById.remove(id);
        // Another panel of the same id, if any, is found again.
        for (QFrame* other : std::as_const(panels)) {
            if (Tag(other) == id)
                panelsById.insert(id, other);
        }
    }
    // Out of the list at once, released once the event that got here is over.
    panel->hide();
    panel->setParent(nullptr);
    panel->deleteLater();
}

void SitesPage::LaySitesOut() {
    ScrollBox3->widget()->setMinimumSize(0, 0);
    for (qsizetype index = 0; index < panels.size(); ++index) {
        QFrame* panel = panels.at(index);
        panel->move(SitePanelLeft, SitePanelTop(static_cast<int>(index)));
        GrowContentsFor(panel);
    }
}

void SitesPage::GrowContentsFor(const QFrame* panel) {
    // The scroll box scrolls to every panel, also a long domain's.
    QWidget* contents = ScrollBox3->widget();
    const QSize needed(panel->geometry().right() + 1 + SitePanelLeft,
                       panel->geometry().bottom() + 1 + SitePanelLeft);
    contents->setMinimumSize(contents->minimumSize().expandedTo(needed));
}
