/*
 * A popup menu of sites whose items all pass the choice to the one handler given at construction.
 * The page adds its sites first and calls EndWithAllSites after them.
 */
#include "pages/SiteFilterMenu.h"

#include "widgets/UiHelpers.h"

#include <utility>

using namespace Qt::StringLiterals;

SiteFilterMenu::SiteFilterMenu(const QString& objectName, QString allSitesCaption,
                               std::function<void(QAction*)> choose, QWidget* parent)
    : QMenu(parent)
    , allSitesCaption(std::move(allSitesCaption))
    , choose(std::move(choose)) {
    setObjectName(objectName);
    MakeOwnerDrawn(this);
}

void SiteFilterMenu::AddSite(const QString& domain) {
    AddOwnerDrawnItem(this, domain, choose);
}

void SiteFilterMenu::RemoveSite(const QString& domain) {
    RemoveItemsWithCaption(this, domain);
}

void SiteFilterMenu::EndWithAllSites() {
    // The separator goes through AddSite too, as an item with the caption "-".
    AddSite(u"-"_s);
    AddSite(allSitesCaption);
}

void SiteFilterMenu::PopUpBelow(const QWidget* label) {
    PopupUnrolling(this, label->mapToGlobal(QPoint(0, label->height())));
}
