#pragma once

#include "service/Records.h"

#include <QColor>
#include <QPoint>
#include <QString>

// What the operators grid shows and where, apart from any widget.

// The filter captions that let every site or every department through.
inline const QString AllSitesChoice = QStringLiteral("Всех сайтах");
inline const QString AllDepartmentsChoice = QStringLiteral("Все отделы");

// Whether the operator passes the site and department choices (the captions of Label28 and
// Label35): the site must be one of the operator's domains unless all sites are chosen, and
// the department must be listed under that same domain unless all departments are chosen. So
// all sites with one department chosen shows nobody.
bool OperatorShown(const TOperator& op, const QString& siteChoice, const QString& departmentChoice);
// The operators that pass, in their order.
TOperators ShownOperators(const TOperators& ops, const QString& siteChoice,
                          const QString& departmentChoice);

// The status in green when it is exactly "В сети", any other in orange.
QColor OperatorStatusColour(const QString& status);

// Cards are 120 x 40 in cells of 130 x 50, 10 pixels from the left and top.
inline constexpr int OperatorCardWidth = 120;
inline constexpr int OperatorCardHeight = 40;
inline constexpr int OperatorCellWidth = 130;
inline constexpr int OperatorCellHeight = 50;
inline constexpr int OperatorGridMargin = 10;

// As many whole cells as the client width holds; one when it holds none, so that a narrow box
// still shows every card, one under another.
int OperatorGridColumns(int clientWidth);
// The top-left corner of the card at index (0 for the first) for the client width.
QPoint OperatorCardCell(qsizetype index, int clientWidth);
// The height that holds count cards, with the margin below the last row as above the first.
int OperatorGridHeight(qsizetype count, int clientWidth);
