#pragma once

#include "pages/LiveLists.h"
#include "service/Records.h"

#include <QObject>

class ClickableLabel;
class QAction;
class QMenu;
class QScrollArea;
class QWidget;
struct Session;

// The operators page: the operators of the account, filtered by site (Label28, menu OpsSites)
// and department (Label35, menu Departments).
class OperatorsPage : public QObject {
    Q_OBJECT

public:
    OperatorsPage(QWidget* tabSheet, const Session& session, QObject* parent = nullptr);

    void HandleOpsSites(QAction* sender);
    void HandleDepartments(QAction* sender);
    void Label28Click();
    void Label35Click();

    // The site menu follows the sites page; a new sign-in empties both menus, fills the sites
    // and then ends them with their "all" items.
    void AddSiteItem(const QString& domain);
    void RemoveSiteItems(const QString& domain);
    void ClearFilterMenus();
    void EndFilterMenus();

    ClickableLabel* Label28 = nullptr;
    ClickableLabel* Label35 = nullptr;
    QScrollArea* ScrollBox2 = nullptr;
    QMenu* OpsSites = nullptr;
    QMenu* Departments = nullptr;

    // Every operator of the last update (the transfer picker lists them), and the operators
    // the page shows.
    TOperators OpsList;
    TOperators OpsUpdate;
    // The cards of the grid: the operators the filters let through, changed in place from tick
    // to tick so that a view repaints only what changed.
    OperatorsModel* Cards = nullptr;

private:
    void AddDepartmentItem(const QString& caption);

    const Session& session;
};
