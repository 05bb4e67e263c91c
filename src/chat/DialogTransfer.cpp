// Handing the shown dialog to another operator: opening the picker over "Передать диалог" and
// letting the dialog go once the service took it.
#include "chat/ChatPanel.h"
#include "chat/ChatTab.h"
#include "chat/Unit5.h"
#include "widgets/UiHelpers.h"

using namespace Qt::StringLiterals;

void ChatTab::AttachPicker(TForm5* attached, std::function<TOperators1()> operators) {
    picker = attached;
    operatorsForPicker = std::move(operators);
    connect(picker, &TForm5::handedOver, this, &ChatTab::DialogHandedOver, Qt::UniqueConnection);
    connect(picker, &TForm5::handoverFailed, this, &ChatTab::HandoverFailed, Qt::UniqueConnection);
}

void ChatTab::Label18Click() {
    if (!picker)
        return;
    card->HideHandoverFailure();
    // The picker's bottom edge meets the label's top, 22 pixels left of the label.
    const QPoint label = card->HandOverCorner();
    picker->move(label.x() - 22, label.y() - picker->height());
    picker->show();
    picker->SetOpsWindow(operatorsForPicker ? operatorsForPicker() : TOperators1{}, card->CardId());
    picker->raise();
    picker->activateWindow();
}

void ChatTab::DialogHandedOver(int32_t userId) {
    DropDialog(userId);
}

void ChatTab::HandoverFailed(int32_t userId) {
    // Under the card of whichever dialog is shown by now, so it names another dialog.
    QString line = u"Не удалось передать диалог"_s;
    const TUserDialogEntry* entry = model->EntryOf(userId);
    if (model->CurrentVisitor() != userId && entry)
        line += u": "_s + NameOrIp(entry->name, entry->ip);
    card->ShowHandoverFailure(line);
}
