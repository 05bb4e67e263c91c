/*
 * Connects the model of open dialogs with the three parts of the chat tab: the dialog list, the
 * conversation and the visitor card. What arrives from the service goes into the model, whose
 * signals then load a dialog or add messages to the one on show. A click in the list takes the
 * opposite way: the state of the controls is handed to the model, which selects the row. The
 * reply, markup and unsaved card changes thus travel with their dialog, provided they are captured
 * before the controls are filled again.
 */
#include "chat/ChatTab.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "chat/DialogList.h"
#include "chat/Unit5.h"
#include "service/MessageBlocks.h"
#include "widgets/UiHelpers.h"

#include <QLabel>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

const QString TypingLineText = u"Пользователь набирает сообщение..."_s;
const QString NewMessagesNotice = u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s;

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
        // Only an explicit Yes resends; closing the box in some other way counts as no.
        return QMessageBox::question(tabSheet->window(), ApplicationTitle, question) ==
               QMessageBox::Yes;
    })
    , session(session) {
    // Comes before the panels are made: it resizes the captions, and the card places its handover
    // line by the bottom edge of Label19.
    DressChatTab(tabSheet);
    model = new OpenDialogs(this);
    chat = new ChatPanel(tabSheet, this);
    card = new VisitorCardPanel(tabSheet, this);
    // The list works on the model by reference, so the model has to exist by now.
    dialogs = new DialogList(column, *model, this);

    connect(model, &OpenDialogs::dialogLoaded, this, &ChatTab::LoadRow);
    connect(model, &OpenDialogs::currentMessagesArrived, this,
            [this](const TUserDialogEntry& received) {
                // Only the new blocks are added, so the shown column is not rebuilt. The card is
                // refreshed with keepEdits on, because a message may arrive while the operator is
                // typing in it.
                chat->AddBlocks(received.msgs);
                card->ShowVisitor(received, true);
            });
    connect(model, &OpenDialogs::newMessagesArrived, this,
            [this] { Q_EMIT noticeRaised(NewMessagesNotice); });
    connect(model, &OpenDialogs::countsChanged, this, &ChatTab::attentionChanged);

    connect(dialogs, &DialogList::panelClicked, this, &ChatTab::Panel14Click);
    connect(dialogs, &DialogList::closeClicked, this, &ChatTab::Label24Click);
    connect(chat, &ChatPanel::sendRequested, this, &ChatTab::Image2Click);
    connect(chat, &ChatPanel::undeliveredMarkClicked, this, &ChatTab::ResendUndelivered);
    connect(card, &VisitorCardPanel::blockClicked, this, &ChatTab::Label19Click);
    connect(card, &VisitorCardPanel::saveClicked, this, &ChatTab::Button2Click);
    connect(card, &VisitorCardPanel::handOverClicked, this, &ChatTab::Label18Click);
}

void ChatTab::TakeNewMessages(const TUserDialogEntry& received) {
    model->TakeNewMessages(received);
}

void ChatTab::TakeChatRequest(const TUserDialogEntry& request) {
    // A copy, as the request is completed before it is stored. The greeting is put in as the reply
    // being written, so LoadRow places it in the input once the dialog is shown.
    TUserDialogEntry dialog = request;
    // Empty fields stay empty: the card shows its placeholders for them, and the list names a
    // visitor without a name by the address.
    dialog.optypemsg = chat::Greeting;
    // Encloses the bare message blocks so that innerHTML is a whole body markup, the form LoadRow
    // hands to the page.
    dialog.innerHTML = chat::MarkupOpener + request.msgs + chat::MarkupCloser;
    InsertUserToDialogs(dialog);
}

void ChatTab::TakeVisitorTyping(int32_t visitor, const TUserTyping& typed) {
    // The operator may have turned to another dialog meanwhile.
    if (card->CardId() != visitor)
        return;
    card->ShowVisitFigures(typed.watch, typed.onsitetime, typed.pageviews, typed.visits);
    // Only "1" means typing; other values clear the line.
    chat->SetTypingLine(typed.usrtyping == u"1"_s ? TypingLineText : QString());
}

QList<DialogMessageTime> ChatTab::MessageTimes() const {
    return model->MessageTimes();
}

// Gives a visitor only while the model's current dialog and the card agree. With visitor 12
// current and 7 still on the card the result is empty.
std::optional<int32_t> ChatTab::TypingVisitor() const {
    const std::optional<int32_t> shown = model->CurrentVisitor();
    if (shown && *shown == card->CardId())
        return shown;
    return std::nullopt;
}

QString ChatTab::InputText() const {
    return chat->Input();
}

int32_t ChatTab::CardId() const {
    return card->CardId();
}

void ChatTab::WriteChatPage() {
    chat->WriteChatPage();
}

// The dialog is inserted first, or there might be no row to select. The page is asked for here as
// well because SelectRow returns early when it gets no row.
void ChatTab::TakeStartedDialog(const TUserDialogEntry& dialog) {
    InsertUserToDialogs(dialog);
    Q_EMIT chatPageWanted();
    SelectDialogOf(dialog.id);
}

int ChatTab::UnreadDialogs(bool shownIsRead) const {
    return model->UnreadDialogs(shownIsRead);
}

int ChatTab::WaitingRequests() const {
    return model->WaitingRequests();
}

void ChatTab::FocusDialogList() {
    dialogs->FocusList();
}

void ChatTab::SelectNeighbourDialog(bool forward) {
    dialogs->SelectNeighbour(forward);
}

void ChatTab::InsertUserToDialogs(const TUserDialogEntry& dialog) {
    model->InsertDialog(dialog);
}

// The result is a position in the model, not an id, whatever the name suggests.
int ChatTab::GetDialogUserId(int32_t id) const {
    return model->EntryPosition(id);
}

void ChatTab::DeleteDialogUser(int pos) {
    model->RemoveEntry(pos);
}

void ChatTab::Panel14Click(DialogPanel* sender) {
    SelectRow(dialogs->RowOf(sender));
}

// A visitor may have more than one row; the last one is taken. A negative row is ignored by
// SelectRow.
void ChatTab::SelectDialogOf(int32_t visitor) {
    SelectRow(model->LastRowOf(visitor));
}

void ChatTab::SelectRow(int row) {
    if (row < 0)
        return;
    Q_EMIT noticeHidden();
    // ShownNow is evaluated before Select is entered, while the controls still hold the dialog
    // being left. Once LoadRow has run, that reply and those card changes would be gone from the
    // controls.
    model->Select(row, ShownNow());
    // The failure line belongs to the dialog just left and would be misread beside another
    // visitor.
    card->HideHandoverFailure();
    Q_EMIT chatPageWanted();
    // The operator selected the dialog to answer it.
    chat->FocusInput();
    Q_EMIT dialogShown();
}

ShownDialog ChatTab::ShownNow() const {
    // The values below are matched to the members of ShownDialog by position, and several
    // neighbours are plain strings, so a swapped pair would compile unnoticed.
    const VisitorCardPanel::Texts texts = card->ShownTexts();
    return {chat->ShownMarkup(), chat->Input(), texts.name,     texts.phone,
            texts.email,         texts.comment, card->CardId(), card->UnsavedEdits()};
}

void ChatTab::LoadRow(int row) {
    const TUserDialogEntry* entry = model->EntryOf(model->VisitorAt(row));
    // Without an entry for the row the controls stay as they are.
    if (!entry)
        return;
    // The card is filled with what the service sent; the operator's unsaved changes then stand
    // over it as changes, as they stood when the dialog was left.
    card->ShowVisitor(*entry, false);
    // Has to follow ShowVisitor, whose filling clears the marks of restored fields.
    card->RestoreEdits(model->CardEditsOf(entry->id));
    // Brings back the reply as it was stored with the dialog, replacing the text in the input.
    chat->SetInput(entry->optypemsg);
    chat->ShowMarkup(entry->innerHTML);
}
