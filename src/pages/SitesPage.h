#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QFrame;
class QLabel;
class QScrollArea;
class QWidget;
struct Session;

// Top of the site panel at index (0 for the first) of the sites page: 30 pixels a row, 10 from
// the top.
inline int SitePanelTop(int index) {
    return 30 * index + 10;
}

// The sites page: one panel per site of the account, each with its domain and a red "x" that
// removes the site at the service. The site filter menus of the other pages follow it through
// siteAdded and siteRemoved.
class SitesPage : public QObject {
    Q_OBJECT

public:
    // tabSheet holds the page's controls (ScrollBox3); the session gives the cookie.
    SitesPage(QWidget* tabSheet, const Session& session, QObject* parent = nullptr);

    void InsertSiteToScrollBox(int id, const QString& domain);
    // Asks the service to remove the site of the mark's panel; the panel goes once it agreed.
    QCoro::Task<> LabelSiteClose(QLabel* mark);
    // Releases every site panel (a new sign-in fills the page again).
    void ClearSitePanels();

    // The panel of a site, or nullptr.
    QFrame* SitePanel(int id) const { return panelsById.value(id); }
    // The panels in the order they were added.
    const QList<QFrame*>& SitePanels() const { return panels; }

    QScrollArea* ScrollBox3 = nullptr;

Q_SIGNALS:
    void siteAdded(const QString& domain);
    void siteRemoved(const QString& domain);

private:
    void ReleaseSitePanel(QFrame* panel);
    void LaySitesOut();
    void GrowContentsFor(const QFrame* panel);

    const Session& session;
    QList<QFrame*> panels;
    QHash<int, QFrame*> panelsById;
    // The domain label of each panel: removal reads the domain from it.
    QHash<const QFrame*, QLabel*> domainLabels;
};
