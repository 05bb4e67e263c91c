#pragma once

#include "widgets/UiHelpers.h"

#include <QScrollArea>
#include <QWidget>

#include <initializer_list>
#include <memory>

// A page's tab sheet with the controls its layout gives it, by name: clickable labels and one
// scroll box with its content widget, so a page object can be made without the main window.
inline std::unique_ptr<QWidget> PageTabSheet(std::initializer_list<const char*> labels,
                                             const char* scrollBox) {
    auto sheet = std::make_unique<QWidget>();
    for (const char* name : labels)
        (new ClickableLabel(sheet.get()))->setObjectName(QString::fromLatin1(name));
    auto* box = new QScrollArea(sheet.get());
    box->setObjectName(QString::fromLatin1(scrollBox));
    box->setWidget(new QWidget);
    return sheet;
}
