// The operator's actions on the chat tab and the dialog list: send and send again, quick
// phrases, close a dialog, block the visitor, save the card.

#include "chat/ChatPanel.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "service/Endpoints.h"
#include "service/MessageBlocks.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"
#include "widgets/UiHelpers.h"

#include <QDateTime>
#include <QPointer>

using namespace Qt::StringLiterals;

QCoro::Task<> ChatTab::Image2Click() {
    // A send still on its way: the button takes no second click, Ctrl+Enter neither.
    if (IsBusy(chat->SendButton()))
        co_return;
    const QString typed = chat->Input();
    const QStringList lines = chat->InputLines();
    chat->SetInput(QString());
    auto send = SendToVisitor(typed, lines);
    co_await send;
}

QCoro::Task<> ChatTab::SendToVisitor(QString typed, QStringList shownLines) {
    const QPointer<ChatTab> self(this);
    const QString timeText = QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
    const QString message = chat::OutgoingMessageText(shownLines);
    chat->AddBlocks(chat::SentBlock(timeText, operatorName, message));

    const int32_t visitor = model->CurrentVisitor().value_or(0);
    const QString cookie = session.CookieValue;
    bool outcomeUnknown = false;
    auto send = PostAction(
        chat->SendButton(), OnFailure::Message,
        [cookie, visitor, message](ServiceClient& client) {
            PostMessageToVisitor(client, cookie, visitor, message);
        },
        &outcomeUnknown);
    const auto sent = co_await send;
    if (sent || !self)
        co_return;

    // Not delivered, or not confirmed: the page says so under the message, and what the
    // operator wrote is not lost. A click on the mark sends it again; it also goes back into
    // the input of its dialog, unless something new was typed there meanwhile.
    const int mark =
        model->AddUndelivered(UndeliveredText{visitor, typed, message, outcomeUnknown, false});
    MarkUndelivered(mark);
    if (model->CurrentVisitor() == visitor) {
        if (chat->Input().isEmpty())
            chat->SetInput(typed);
    } else {
        model->OfferUnsentText(visitor, typed);
    }
}

QCoro::Task<> ChatTab::ResendUndelivered(int mark) {
    const QPointer<ChatTab> self(this);
    const auto kept = model->Undelivered().constFind(mark);
    if (kept == model->Undelivered().cend() || kept->resending ||
        model->CurrentVisitor() != kept->visitor)
        co_return;
    const UndeliveredText message = *kept;
    // The service may have it already: sending it again could give the visitor it twice.
    if (message.unconfirmed && !ConfirmResend(message.text))
        co_return;
    if (!self || !model->Undelivered().contains(mark) || model->Undelivered()[mark].resending)
        co_return;
    model->SetResending(mark, true);
    // Sent from the mark: the copy waiting in the input goes with it.
    if (chat->Input() == message.text)
        chat->SetInput(QString());

    const QString text = message.message;
    const QString cookie = session.CookieValue;
    const int32_t visitor = message.visitor;
    auto send =
        PostAction(nullptr, OnFailure::Message, [cookie, visitor, text](ServiceClient& client) {
            PostMessageToVisitor(client, cookie, visitor, text);
        });
    const auto sent = co_await send;
    if (!self || !model->Undelivered().contains(mark))
        co_return;
    model->SetResending(mark, false);
    if (sent)
        UnmarkDelivered(mark);
}

void ChatTab::MarkUndelivered(int mark) {
    const UndeliveredText& message = model->Undelivered()[mark];
    const QString line = chat::UndeliveredMark(mark, message.unconfirmed);
    if (model->CurrentVisitor() == message.visitor)
        chat->AddBlocks(line);
    else
        model->AddBlocksToStoredMarkup(message.visitor, line);
}

void ChatTab::UnmarkDelivered(int mark) {
    const UndeliveredText message = model->TakeUndelivered(mark);
    if (model->CurrentVisitor() == message.visitor)
        chat->RemoveUndeliveredMark(mark);
    model->RemoveFromStoredMarkup(message.visitor,
                                  chat::UndeliveredMark(mark, message.unconfirmed));
}

void ChatTab::DropDialog(int32_t visitor) {
    // A dialog that leaves while another is shown leaves the shown one as it is.
    if (model->DropDialog(visitor))
        Q_EMIT visitorsPageWanted();
}

QCoro::Task<> ChatTab::Label24Click(DialogPanel* sender) {
    const QPointer<ChatTab> self(this);
    const QPointer<DialogPanel> panel(sender);
    const int32_t visitor = Tag(sender);
    const QString cookie = session.CookieValue;
    auto close = PostAction(
        sender->CloseMark(), OnFailure::Message,
        [cookie, visitor](ServiceClient& client) { PostCloseDialog(client, cookie, visitor); });
    const auto closed = co_await close;
    if (!closed || !self || !panel)
        co_return;

    Q_EMIT noticeHidden();
    DropDialog(visitor);
}

QCoro::Task<> ChatTab::Label19Click() {
    const QPointer<ChatTab> self(this);
    const int32_t visitor = card->CardId();
    const QString cookie = session.CookieValue;
    // Either of the two controls may have been clicked: the label carries the busy state.
    auto block = PostAction(
        card->BlockButton(), OnFailure::Message,
        [cookie, visitor](ServiceClient& client) { PostBlockVisitor(client, cookie, visitor); });
    const auto blocked = co_await block;
    if (!blocked || !self)
        co_return;
    // The operator may have turned to another dialog meanwhile: that one stays shown.
    DropDialog(visitor);
}

QCoro::Task<> ChatTab::Button2Click() {
    const QPointer<ChatTab> self(this);
    const int32_t visitor = card->CardId();
    const QString cookie = session.CookieValue;
    const VisitorCardPanel::Texts texts = card->ShownTexts();
    const QString name = texts.name;
    const QString phone = texts.phone;
    const QString email = texts.email;
    const QString comment = card->CommentWithBreaks();
    auto save = PostAction(card->SaveButton(), OnFailure::Message, [=](ServiceClient& client) {
        PostSaveVisitorCard(client, cookie, visitor, name, phone, email, comment);
    });
    const auto saved = co_await save;
    if (!saved || !self)
        co_return;
    // What the service has is no longer kept as a change: new messages may refill the card. The
    // card may show another visitor by now; its own changes stay.
    model->CardSaved(visitor);
    if (card->CardId() == visitor)
        card->MarkSaved();
}
