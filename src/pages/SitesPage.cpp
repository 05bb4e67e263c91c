#include "pages/SitesPage.h"

#include "service/Endpoints.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"

#include <QPointer>
#include <QScrollArea>

namespace {

// The page's fixed controls: white panels, the caption of the list on the button face.
void Dress(QWidget* tabSheet) {
    const QColor white(0xFF, 0xFF, 0xFF);
    for (const char* panel : {"Panel16", "Panel18", "Panel14"})
        SetPanelColour(TakeControl<QWidget>(tabSheet, panel), white);
    auto* caption = TakeControl<QLabel>(tabSheet, "Label24");
    caption->setFont(PixelFont(QStringLiteral("Arial"), 14));
    SetFontColour(caption, QColor(0x51, 0x55, 0x67));
    SetPanelColour(caption, white);
    SetPanelColour(TakeControl<QWidget>(tabSheet, "Panel19"),
                   tabSheet->palette().color(QPalette::Button));
    auto* box = TakeControl<QScrollArea>(tabSheet, "ScrollBox3");
    SetPanelColour(box->viewport(), white);
    SetPanelColour(box->widget(), white);
}

} // namespace

SitesPage::SitesPage(QWidget* tabSheet, const Session& session, QObject* parent)
    : QObject(parent)
    , ScrollBox3(TakeControl<QScrollArea>(tabSheet, "ScrollBox3"))
    , Panels(new SitePanelsView)
    , session(session) {
    Dress(tabSheet);
    ScrollBox3->setWidgetResizable(true);
    ScrollBox3->setWidget(Panels);
    connect(Panels, &SitePanelsView::removeMarkClicked, this,
            [this](int index) { LabelSiteClose(index); });
}

void SitesPage::InsertSiteToScrollBox(int id, const QString& domain) {
    Panels->Append(id, domain);
    Q_EMIT siteAdded(domain);
}

QCoro::Task<> SitesPage::LabelSiteClose(int index) {
    const QPointer<SitesPage> self(this);
    const SitePanel clicked = Panels->Panels().at(index);
    const QString cookie = session.CookieValue;
    const int siteId = clicked.id;

    // Any completed request counts: the reply is not read. A failed one changes nothing.
    // The page takes no other click while the request is out.
    auto removal = PostAction(Panels, OnFailure::Silent, [cookie, siteId](ServiceClient& client) {
        PostDeleteSite(client, cookie, siteId);
    });
    const auto removed = co_await removal;
    if (!removed || !self)
        co_return;
    // A new sign-in may have emptied the page meanwhile.
    const qsizetype now = Panels->IndexOfKey(clicked.key);
    if (now < 0)
        co_return;

    Q_EMIT siteRemoved(clicked.domain);
    Panels->RemoveAt(now);
}

void SitesPage::ClearSitePanels() {
    Panels->Clear();
}
