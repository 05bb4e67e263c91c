#pragma once

#include "widgets/UiHelpers.h"

#include <QScrollArea>
#include <QWidget>

#include <initializer_list>
#include <memory>

// A page's tab sheet with the controls its layout gives it, by name: clickable labels and one
// scroll box with its content widget (named like the layout's: the box's name + "Contents", of
// the layout's class), so a page object can be made without the main window.
template <typename Contents = QWidget>
std::unique_ptr<QWidget> PageTabSheet(std::initializer_list<const char*> labels,
                                      const char* scrollBox) {
    auto sheet = std::make_unique<QWidget>();
    for (const char* name : labels)
        (new ClickableLabel(sheet.get()))->setObjectName(QString::fromLatin1(name));
    auto* box = new QScrollArea(sheet.get());
    box->setObjectName(QString::fromLatin1(scrollBox));
    auto* contents = new Contents;
    contents->setObjectName(QString::fromLatin1(scrollBox) + QStringLiteral("Contents"));
    box->setWidget(contents);
    return sheet;
}

// The three pages' sheets with every fixed control their objects take and dress.
class OperatorGrid;
inline std::unique_ptr<QWidget> SitesSheet() {
    return PageTabSheet({"Panel14", "Panel16", "Panel18", "Panel19", "Label24"}, "ScrollBox3");
}
template <typename Grid = OperatorGrid> std::unique_ptr<QWidget> OperatorsSheet() {
    return PageTabSheet<Grid>({"Panel15", "Label27", "Label28", "Label34", "Label35"},
                              "ScrollBox2");
}
inline std::unique_ptr<QWidget> VisitorsSheet() {
    return PageTabSheet(
        {"Panel20", "Panel21", "Label25", "Label26", "Label29", "Label30", "Label31", "Label32"},
        "ScrollBox4");
}
