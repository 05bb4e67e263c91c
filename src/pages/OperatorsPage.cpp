#include "pages/OperatorsPage.h"

#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>

using namespace Qt::StringLiterals;

OperatorsPage::OperatorsPage(QWidget* tabSheet, const Session& session, QObject* parent)
    : QObject(parent)
    , Label28(TakeControl<ClickableLabel>(tabSheet, "Label28"))
    , Label35(TakeControl<ClickableLabel>(tabSheet, "Label35"))
    , ScrollBox2(TakeControl<QScrollArea>(tabSheet, "ScrollBox2"))
    , OpsSites(new QMenu(tabSheet))
    , Departments(new QMenu(tabSheet))
    , Cards(new OperatorsModel(this))
    , session(session) {
    OpsSites->setObjectName(u"OpsSites"_s);
    Departments->setObjectName(u"Departments"_s);
    MakeOwnerDrawn(OpsSites);
    MakeOwnerDrawn(Departments);
    connect(Label28, &ClickableLabel::clicked, this, &OperatorsPage::Label28Click);
    connect(Label35, &ClickableLabel::clicked, this, &OperatorsPage::Label35Click);
}

void OperatorsPage::HandleOpsSites(QAction* sender) {
    Label28->setText(ItemCaption(sender));
    Label28->adjustSize();

    Departments->clear();
    // With the same domain listed twice, the last entry's departments stay.
    for (const TSite& site : session.SitesList) {
        if (site.site != Label28->text())
            continue;
        Departments->clear();
        for (const TDepartment& department : site.department)
            AddDepartmentItem(department.department);
    }
    AddDepartmentItem(u"-"_s);
    AddDepartmentItem(u"Все отделы"_s);
    // The operator grid follows the choice once the operators page is built.
}

void OperatorsPage::HandleDepartments(QAction* sender) {
    Label35->setText(ItemCaption(sender));
    Label35->adjustSize();
    // The operator grid follows the choice once the operators page is built.
}

void OperatorsPage::Label28Click() {
    PopupUnrolling(OpsSites, Label28->mapToGlobal(QPoint(0, Label28->height())));
}

void OperatorsPage::Label35Click() {
    // Just below the row of both filter labels, at Label35's left edge.
    const QPoint corner(Label35->x(), Label28->y() + Label35->height());
    PopupUnrolling(Departments, Label35->parentWidget()->mapToGlobal(corner));
}

void OperatorsPage::AddSiteItem(const QString& domain) {
    AddOwnerDrawnItem(OpsSites, domain, [this](QAction* item) { HandleOpsSites(item); });
}

void OperatorsPage::RemoveSiteItems(const QString& domain) {
    RemoveItemsWithCaption(OpsSites, domain);
}

void OperatorsPage::ClearFilterMenus() {
    Departments->clear();
    OpsSites->clear();
}

void OperatorsPage::EndFilterMenus() {
    AddDepartmentItem(u"-"_s);
    AddDepartmentItem(u"Все отделы"_s);
    AddSiteItem(u"-"_s);
    AddSiteItem(u"Всех сайтах"_s);
}

void OperatorsPage::AddDepartmentItem(const QString& caption) {
    AddOwnerDrawnItem(Departments, caption, [this](QAction* item) { HandleDepartments(item); });
}
