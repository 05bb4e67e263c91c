#include "chat/ChatTab.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "chat/DialogList.h"
#include "chat/Unit5.h"
#include "service/MessageBlocks.h"
#include "widgets/UiHelpers.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

const QString TypingLineText = u"Пользователь набирает сообщение..."_s;

// Fonts and colours of the chat tab's fixed controls, set through fonts and palettes like
// those of the run-time panels: a style sheet would undo colours that code sets later.
void DressChatTab(QWidget* tabSheet) {
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor buttonShadow = tabSheet->palette().color(QPalette::Dark);
    const auto control = [tabSheet](const char* name) {
        return TakeControl<QWidget>(tabSheet, name);
    };

    SetPanelColour(control("Panel6"), QColor(0xE8, 0xE8, 0xE8));
    for (const char* caption :
         {"Label6", "Label8", "Label22", "Label10", "Label12", "Label14", "Label16"}) {
        control(caption)->setFont(PixelFont(u"Tahoma"_s, 11));
        SetFontColour(control(caption), buttonShadow);
    }
    for (const char* panel : {"Panel12", "Panel13"})
        SetPanelColour(control(panel), tabSheet->palette().color(QPalette::Mid));
    for (const char* panel : {"Panel22", "Panel9", "Panel8", "Panel10"})
        SetPanelColour(control(panel), white);
    // A 15-pixel character cell, like the operators page's captions.
    control("Label33")->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(control("Label33"), buttonShadow);
    SetPanelColour(control("Image3"), QColor(0xEE, 0xEE, 0xEE));
    SetPanelColour(control("Image2"), QColor(0x3D, 0xC7, 0x6F));
    control("Memo1")->setFont(PixelFont(u"Tahoma"_s, 15));

    // Captions are as wide as their text.
    for (const char* caption : {"Label6", "Label8", "Label22", "Label10", "Label12", "Label14",
                                "Label16", "Label18", "Label19"})
        TakeControl<QLabel>(tabSheet, caption)->adjustSize();
}

} // namespace

ChatTab::ChatTab(QWidget* column, QWidget* tabSheet, Session& session, QObject* parent)
    : QObject(parent)
    , ConfirmResend([tabSheet](const QString& text) {
        const QString question =
            u"Сервер не подтвердил доставку этого сообщения, возможно, посетитель его уже "
            "получил:\n\n"_s +
            text + u"\n\nОтправить ещё раз?"_s;
        return QMessageBox::question(tabSheet->window(), ApplicationTitle, question) ==
               QMessageBox::Yes;
    })
    , session(session) {
    DressChatTab(tabSheet);
    chat = new ChatPanel(tabSheet, this);
    card = new VisitorCardPanel(tabSheet, this);
    dialogs = new DialogList(column, *chat, *card, this);

    // Under "Передать диалог" and "Блок": the picker may be gone by the time a handover fails.
    handoverLine = NewPlainLabel(card->Label18->parentWidget());
    handoverLine->setObjectName(u"HandoverFailedLine"_s);
    SetFontColour(handoverLine, QColor(0xFF, 0x00, 0x00));
    handoverLine->setGeometry(card->Image6->x(), card->Label19->geometry().bottom() + 4, 200, 15);
    handoverLine->hide();

    chat->Memo1->setAccessibleName(u"Сообщение посетителю"_s);
    chat->Image2->setAccessibleName(u"Отправить"_s);
    chat->Image3->setAccessibleName(u"Быстрые фразы"_s);
    ExposeAsPressable(chat->Image3, QAccessible::ButtonMenu);
    card->Edit1->setAccessibleName(u"Имя"_s);
    card->Edit2->setAccessibleName(u"Телефон"_s);
    card->Edit3->setAccessibleName(u"Email"_s);
    card->Memo2->setAccessibleName(u"Комментарий"_s);
    card->Button2->setAccessibleName(u"Сохранить"_s);
    card->Label18->setAccessibleName(u"Передать диалог"_s);
    card->Image6->setAccessibleName(u"Передать диалог"_s);
    card->Label19->setAccessibleName(u"Блок"_s);
    card->Image7->setAccessibleName(u"Блок"_s);
    dialogs->List()->setAccessibleName(u"Диалоги"_s);

    connect(dialogs, &DialogList::noticeRaised, this, &ChatTab::noticeRaised);
    connect(dialogs, &DialogList::noticeHidden, this, &ChatTab::noticeHidden);
    connect(dialogs, &DialogList::dialogShown, this, [this] {
        handoverLine->hide();
        Q_EMIT chatPageWanted();
        // The operator selected the dialog to answer it.
        chat->Memo1->setFocus(Qt::OtherFocusReason);
    });
    connect(dialogs, &DialogList::unreadChanged, this, &ChatTab::attentionChanged);
    connect(dialogs, &DialogList::closeClicked, this, &ChatTab::Label24Click);

    connect(chat->Image2, &ClickableLabel::clicked, this, &ChatTab::Image2Click);
    connect(chat, &ChatPanel::sendRequested, this, &ChatTab::Image2Click);
    connect(chat->WebBrowser1, &chat::ChatPage::undeliveredMarkClicked, this,
            &ChatTab::ResendUndelivered);
    connect(chat->Image3, &ClickableLabel::clicked, this, &ChatTab::Image3Click);
    connect(chat->N1, &QAction::triggered, this, &ChatTab::N1Click);
    connect(chat->N2, &QAction::triggered, this, &ChatTab::N2Click);
    connect(card->Label19, &ClickableLabel::clicked, this, &ChatTab::Label19Click);
    connect(card->Image7, &ClickableLabel::clicked, this, &ChatTab::Label19Click);
    connect(card->Button2, &QPushButton::clicked, this, &ChatTab::Button2Click);
    connect(card->Label18, &ClickableLabel::clicked, this, &ChatTab::Label18Click);
    connect(card->Image6, &ClickableLabel::clicked, this, &ChatTab::Label18Click);
}

void ChatTab::TakeNewMessages(const TUserDialogEntry& received) {
    dialogs->TakeNewMessages(received);
}

void ChatTab::TakeChatRequest(const TUserDialogEntry& request) {
    TUserDialogEntry dialog = request;
    // Empty fields stay empty: the card shows its placeholders for them, and the list names a
    // visitor without a name by the address.
    dialog.optypemsg = chat::Greeting;
    dialog.innerHTML = chat::MarkupOpener + request.msgs + chat::MarkupCloser;
    InsertUserToDialogs(dialog);
}

void ChatTab::TakeVisitorTyping(int32_t visitor, const TUserTyping& typed) {
    // The operator may have turned to another dialog meanwhile.
    if (card->CardId() != visitor)
        return;
    card->ShowVisitFigures(typed.watch, typed.onsitetime, typed.pageviews, typed.visits);
    chat->SetTypingLine(typed.usrtyping == u"1"_s ? TypingLineText : QString());
}

QList<DialogMessageTime> ChatTab::MessageTimes() const {
    return dialogs->MessageTimes();
}

std::optional<int32_t> ChatTab::TypingVisitor() const {
    const std::optional<int32_t> shown = dialogs->ShownVisitor();
    if (shown && *shown == card->CardId())
        return shown;
    return std::nullopt;
}

QString ChatTab::InputText() const {
    return chat->Memo1->toPlainText();
}

int32_t ChatTab::CardId() const {
    return card->CardId();
}

void ChatTab::WriteChatPage() {
    chat->WebBrowser1->WriteChatPage();
}

void ChatTab::TakeStartedDialog(const TUserDialogEntry& dialog) {
    InsertUserToDialogs(dialog);
    Q_EMIT chatPageWanted();
    if (DialogPanel* panel = dialogs->PanelOf(dialog.id))
        Panel14Click(panel);
}

int ChatTab::UnreadDialogs(bool shownIsRead) const {
    return dialogs->UnreadDialogs(shownIsRead);
}

int ChatTab::WaitingRequests() const {
    return dialogs->WaitingRequests();
}

void ChatTab::FocusDialogList() {
    dialogs->FocusList();
}

void ChatTab::SelectNeighbourDialog(bool forward) {
    dialogs->SelectNeighbour(forward);
}

void ChatTab::InsertUserToDialogs(const TUserDialogEntry& dialog) {
    dialogs->InsertUserToDialogs(dialog);
}

int ChatTab::GetDialogUserId(int32_t id) const {
    return dialogs->GetDialogUserId(id);
}

void ChatTab::DeleteDialogUser(int pos) {
    dialogs->DeleteDialogUser(pos);
}

void ChatTab::Panel14Click(DialogPanel* sender) {
    dialogs->Panel14Click(sender);
}
