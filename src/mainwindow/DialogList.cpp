#include "mainwindow/DialogList.h"

#include "widgets/UiHelpers.h"

#include <QScrollArea>

DialogList::DialogList(QWidget* column, QObject* parent)
    : QObject(parent)
    , ScrollBox1(TakeControl<QScrollArea>(column, "ScrollBox1")) {}
