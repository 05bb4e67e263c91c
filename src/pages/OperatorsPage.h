#pragma once

#include "pages/LiveLists.h"
#include "pages/SiteFilterMenu.h"
#include "service/Records.h"

#include <QObject>

#include <cstdint>

class ClickableLabel;
class OperatorCardDelegate;
class OperatorGrid;
class PictureService;
class QAction;
class QMenu;
class QScrollArea;
class QWidget;
struct Session;

// The operators page: the operators of the account as a grid of cards (picture, name,
// status), filtered by site (Label28, menu OpsSites) and department (Label35, menu
// Departments).
//
// Legend: Label28 site choice, Label35 department choice, ScrollBox2 the grid's scroll box.
class OperatorsPage : public QObject {
    Q_OBJECT

public:
    // tabSheet holds the page's controls; the session gives the sites' departments; pictures
    // brings the operators' photos.
    OperatorsPage(QWidget* tabSheet, const Session& session, PictureService& pictures,
                  QObject* parent = nullptr);

    // The operators of an update reply, in reply order: all of them become OpsList, and the
    // grid shows those the filters let through. Only what changed since the last reply is
    // repainted, and a picture already cached is neither asked for nor decoded again.
    void ShowOperators(const TOperators& reply);
    // Records one more operator in OpsList and shows its card when it passes the filters.
    void InsertOpToScrollBox(int32_t id, const QString& name, const QString& status,
                             const QString& jpgname, const TSitesDepts& sitesdepts);
    // Shows the operators of OpsList that pass the current choice.
    void HandleOpsSitesDepartments();
    void HandleOpsSites(QAction* sender);
    void HandleDepartments(QAction* sender);
    void Label28Click();
    void Label35Click();
    // Lays the grid out for ScrollBox2's client width.
    void ScrollBox2Resize();

    // The site menu follows the sites page; a new sign-in empties both menus, fills the sites
    // and then ends them with their "all" items.
    void AddSiteItem(const QString& domain);
    void RemoveSiteItems(const QString& domain);
    void ClearFilterMenus();
    void EndFilterMenus();

    ClickableLabel* Label28 = nullptr;
    ClickableLabel* Label35 = nullptr;
    QScrollArea* ScrollBox2 = nullptr;
    // The cards' view inside ScrollBox2.
    OperatorGrid* Grid = nullptr;
    SiteFilterMenu* OpsSites = nullptr;
    QMenu* Departments = nullptr;

    // Every operator of the last update in reply order, whatever the filters show (the
    // transfer picker lists them), and that update's list as the tick read it (emptied at the
    // start of each tick).
    const TOperators& OpsList() const { return opsList; }
    const TOperators& OpsUpdate() const { return opsUpdate; }
    void ClearUpdate() { opsUpdate.clear(); }
    // The operators of a tick's update: kept as the update and shown.
    void TakeUpdate(const TOperators& ops);
    // The cards of the grid: the operators the filters let through, changed in place from tick
    // to tick so that a view repaints only what changed.
    OperatorsModel* Cards = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowCards(const TOperators& shown);
    void PictureArrived(const QString& name, bool ok);
    void AddDepartmentItem(const QString& caption);

    TOperators opsList;
    TOperators opsUpdate;
    const Session& session;
    PictureService& pictures;
    OperatorCardDelegate* cardPainter = nullptr;
};
