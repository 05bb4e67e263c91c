#pragma once

// A window's controls as the tests reach them: by the name each has in the window's form file.
// A name the form files do not hold fails the test, so that a control renamed in the code or
// in the form is caught in both places. The windows keep their controls to themselves.
#include <QList>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

// Whether one of the program's form files names a control so.
bool IsDesignName(const QString& name);

// The window's control of that design name (the first one made, where there are several), or
// null with a failure of the test.
template <typename Control = QWidget>
Control* DesignControl(const QObject* window, const QString& name) {
    if (!IsDesignName(name)) {
        ADD_FAILURE() << "no form names a control " << name.toStdString();
        return nullptr;
    }
    auto* control = window->findChild<Control*>(name);
    if (!control)
        ADD_FAILURE() << "the window has no control " << name.toStdString() << " of that type";
    return control;
}

// Every control of the window of that design name, such as one panel per dialog.
template <typename Control = QWidget>
QList<Control*> DesignControls(const QObject* window, const QString& name) {
    if (!IsDesignName(name)) {
        ADD_FAILURE() << "no form names a control " << name.toStdString();
        return {};
    }
    return window->findChildren<Control*>(name);
}
