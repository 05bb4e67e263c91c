#pragma once

#include <QMenu>
#include <QString>

#include <functional>

class QAction;

// The site filter menu of a page (OpsSites of the operators page, UsersSites of the visitors
// page): the sites in the order the sites page adds them, then a separator and the page's "all"
// item. Every item is owner-drawn and chooses through the page's handler.
class SiteFilterMenu : public QMenu {
public:
    SiteFilterMenu(const QString& objectName, QString allSitesCaption,
                   std::function<void(QAction*)> choose, QWidget* parent);

    void AddSite(const QString& domain);
    // Every item with that caption goes, duplicates included.
    void RemoveSite(const QString& domain);
    // After the sites of a sign-in: the separator and the "all" item.
    void EndWithAllSites();
    // Opens under label, its top-left corner at the label's bottom-left corner.
    void PopUpBelow(const QWidget* label);

private:
    QString allSitesCaption;
    std::function<void(QAction*)> choose;
};
