#pragma once

#include "pages/LiveLists.h"
#include "service/Records.h"

#include <QIcon>
#include <QObject>

class ClickableLabel;
class QAction;
class QMenu;
class QScrollArea;
class QWidget;

// The icons of the visitor states, as the state filter menu shows them.
struct VisitorStateIcons {
    QIcon inChat;
    QIcon dialogRequest;
    QIcon newVisitor;
    QIcon missed;
};

// The visitors page: the visitors on the sites, filtered by state (Label25, menu AllUsers) and
// site (Label26, menu UsersSites).
class VisitorsPage : public QObject {
    Q_OBJECT

public:
    VisitorsPage(QWidget* tabSheet, const VisitorStateIcons& icons, QObject* parent = nullptr);

    void N4Click(QAction* sender);
    void N5Click(QAction* sender);
    void Label25Click();
    void Label26Click();

    // The site menu follows the sites page, like the operators page's.
    void AddSiteItem(const QString& domain);
    void RemoveSiteItems(const QString& domain);
    void ClearFilterMenus();
    void EndFilterMenus();

    ClickableLabel* Label25 = nullptr;
    ClickableLabel* Label26 = nullptr;
    QScrollArea* ScrollBox4 = nullptr;
    QMenu* AllUsers = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;
    QAction* N8 = nullptr;
    QMenu* UsersSites = nullptr;

    // The visitors of the last update.
    TUsersSB UsersList;
    // The rows the filters let through, changed in place from tick to tick.
    VisitorsModel* Rows = nullptr;
};
