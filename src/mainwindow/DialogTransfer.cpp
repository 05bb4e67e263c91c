// The main window's side of handing a dialog to another operator: opening the picker and
// letting the dialog go once the service took it.
#include "mainwindow/Unit4.h"

#include "chat/ChatPanel.h"
#include "chat/Unit5.h"
#include "mainwindow/DialogList.h"
#include "pages/OperatorsPage.h"
#include "widgets/UiHelpers.h"

#include <QStackedWidget>

void TForm4::AttachPicker(TForm5* picker) {
    Picker = picker;
    picker->DownloadJPG = [this](const QString& jpgname, QLabel* im) { DownloadJPG(jpgname, im); };
    connect(picker, &TForm5::handedOver, this, &TForm4::DialogHandedOver, Qt::UniqueConnection);
    connect(Card->Label18, &ClickableLabel::clicked, this, &TForm4::Label18Click,
            Qt::UniqueConnection);
    connect(Card->Image6, &ClickableLabel::clicked, this, &TForm4::Label18Click,
            Qt::UniqueConnection);
}

void TForm4::Label18Click() {
    if (!Picker)
        return;
    // The picker's bottom edge meets the label's top, 22 pixels left of the label.
    const QPoint label = Card->Label18->mapToGlobal(QPoint(0, 0));
    Picker->move(label.x() - 22, label.y() - Picker->height());
    Picker->show();

    TOperators1 operators1;
    operators1.reserve(Operators->OpsList.size());
    for (const TOperator& op : std::as_const(Operators->OpsList))
        operators1.append(TOperator1{op.id, op.name, op.status, op.jpgname, QString()});
    Picker->SetOpsWindow(operators1, Card->CardId());
    Picker->raise();
    Picker->activateWindow();
}

void TForm4::DialogHandedOver(int32_t userId) {
    if (Dialogs->DropDialog(userId))
        PageControl1->setCurrentWidget(TabSheet3);
}
