#pragma once

#include "pages/SitePanelsView.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class QScrollArea;
class QWidget;
struct Session;

// The sites page: one panel per site of the account, each with its domain and a red "x" that
// removes the site at the service. The site filter menus of the other pages follow it through
// siteAdded and siteRemoved.
class SitesPage : public QObject {
    Q_OBJECT

public:
    // tabSheet holds the page's controls (ScrollBox3); the session gives the cookie.
    SitesPage(QWidget* tabSheet, const Session& session, QObject* parent = nullptr);

    void InsertSiteToScrollBox(int id, const QString& domain);
    // Asks the service to remove the site of the panel at index, whose mark was clicked; the
    // panel goes once the service agreed.
    QCoro::Task<> LabelSiteClose(int index);
    // Releases every site panel (a new sign-in fills the page again).
    void ClearSitePanels();

    // The panels in the order they were added.
    const QList<SitePanel>& SitePanels() const { return Panels->Panels(); }

    QScrollArea* ScrollBox3 = nullptr;
    SitePanelsView* Panels = nullptr;

Q_SIGNALS:
    void siteAdded(const QString& domain);
    void siteRemoved(const QString& domain);

private:
    const Session& session;
};
