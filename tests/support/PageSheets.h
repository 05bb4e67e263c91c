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
