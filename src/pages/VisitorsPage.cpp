#include "mainwindow/UiHelpers.h"
#include "mainwindow/Unit4.h"

#include <QAction>
#include <QMenu>

void TForm4::N4Click(QAction* sender) {
    Label25->setText(ItemCaption(sender));
    Label25->adjustSize();
    // The visitor rows follow the choice once the visitors page is built.
}

void TForm4::N5Click(QAction* sender) {
    Label26->setText(ItemCaption(sender));
    Label26->adjustSize();
    // The visitor rows follow the choice once the visitors page is built.
}

void TForm4::Label25Click() {
    PopupUnrolling(AllUsers, Label25->mapToGlobal(QPoint(0, Label25->height())));
}

void TForm4::Label26Click() {
    PopupUnrolling(UsersSites, Label26->mapToGlobal(QPoint(0, Label26->height())));
}
