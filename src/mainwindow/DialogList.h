#pragma once

#include "service/Records.h"

#include <QObject>

class QScrollArea;
class QWidget;

// The open dialogs and chat requests of the left column (ScrollBox1), one panel each.
class DialogList : public QObject {
    Q_OBJECT

public:
    DialogList(QWidget* column, QObject* parent = nullptr);

    QScrollArea* ScrollBox1 = nullptr;
    TUsersDialog DialogsList;
};
