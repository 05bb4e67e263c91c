#include "mainwindow/UiHelpers.h"
#include "mainwindow/Unit4.h"
#include "service/ProgramState.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

void TForm4::HandleOpsSites(QAction* sender) {
    Label28->setText(ItemCaption(sender));
    Label28->adjustSize();

    Departments->clear();
    // With the same domain listed twice, the last entry's departments stay.
    for (const TSite& site : std::as_const(SitesList)) {
        if (site.site != Label28->text())
            continue;
        Departments->clear();
        for (const TDepartment& department : site.department) {
            AddOwnerDrawnItem(Departments, department.department,
                              [this](QAction* item) { HandleDepartments(item); });
        }
    }
    const auto departmentChoice = [this](QAction* item) { HandleDepartments(item); };
    AddOwnerDrawnItem(Departments, u"-"_s, departmentChoice);
    AddOwnerDrawnItem(Departments, u"Все отделы"_s, departmentChoice);
    // The operator grid follows the choice once the operators page is built.
}

void TForm4::HandleDepartments(QAction* sender) {
    Label35->setText(ItemCaption(sender));
    Label35->adjustSize();
    // The operator grid follows the choice once the operators page is built.
}

void TForm4::Label28Click() {
    PopupUnrolling(OpsSites, Label28->mapToGlobal(QPoint(0, Label28->height())));
}

void TForm4::Label35Click() {
    // Just below the row of both filter labels, at Label35's left edge.
    const QPoint corner(Label35->x(), Label28->y() + Label35->height());
    PopupUnrolling(Departments, Label35->parentWidget()->mapToGlobal(corner));
}
