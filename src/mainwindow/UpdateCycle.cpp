#include "mainwindow/UpdateCycle.h"

#include <QTimer>

UpdateCycle::UpdateCycle(QObject* parent)
    : QObject(parent)
    , UpdateTimer(new QTimer(this)) {
    UpdateTimer->setInterval(1000);
}
