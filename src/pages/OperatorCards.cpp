#include "pages/OperatorCards.h"

#include <algorithm>

bool OperatorShown(const TOperator& op, const QString& siteChoice,
                   const QString& departmentChoice) {
    // The reply's domains and departments are kept cut to their fields' capacity: the choices
    // are cut alike, or an operator of a long domain would never be shown under it.
    const decltype(TSiteDepts::domain) site(siteChoice);
    const decltype(TDept::dept) department(departmentChoice);
    bool siteMatch = false;
    bool departmentMatch = false;
    for (const TSiteDepts& entry : op.sitesdepts) {
        if (!(entry.domain == site))
            continue;
        siteMatch = true;
        // The department counts only under the chosen domain's own entry.
        for (const TDept& dept : entry.depts)
            departmentMatch = departmentMatch || dept.dept == department;
    }
    return (siteMatch || siteChoice == AllSitesChoice) &&
           (departmentMatch || departmentChoice == AllDepartmentsChoice);
}

TOperators ShownOperators(const TOperators& ops, const QString& siteChoice,
                          const QString& departmentChoice) {
    TOperators shown;
    shown.reserve(ops.size());
    for (const TOperator& op : ops) {
        if (OperatorShown(op, siteChoice, departmentChoice))
            shown.append(op);
    }
    return shown;
}

QColor OperatorStatusColour(const QString& status) {
    return status == u"В сети" ? QColor(0x34, 0xBA, 0x65) : QColor(0xEB, 0x68, 0x21);
}

int OperatorGridColumns(int clientWidth) {
    return std::max(1, clientWidth / OperatorCellWidth);
}

QPoint OperatorCardCell(qsizetype index, int clientWidth) {
    const qsizetype columns = OperatorGridColumns(clientWidth);
    const qsizetype row = index / columns;
    const qsizetype column = index - row * columns;
    return {int(column * OperatorCellWidth + OperatorGridMargin),
            int(row * OperatorCellHeight + OperatorGridMargin)};
}

int OperatorGridHeight(qsizetype count, int clientWidth) {
    const qsizetype columns = OperatorGridColumns(clientWidth);
    const qsizetype rows = (count + columns - 1) / columns;
    return int(rows * OperatorCellHeight + OperatorGridMargin);
}
