// The operator's actions on the chat tab and the dialog list: send and send again, quick
// phrases, close a dialog, block the visitor, save the card.

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "service/Endpoints.h"
#include "service/MessageBlocks.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"
#include "widgets/UiHelpers.h"

#include <QCursor>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

QCoro::Task<> ChatTab::Image2Click() {
    // A send still on its way: the button takes no second click, Ctrl+Enter neither.
    if (IsBusy(chat->Image2))
        co_return;
    const QString typed = chat->Memo1->toPlainText();
    const QStringList lines = ShownLines(chat->Memo1);
    chat->Memo1->clear();
    auto send = SendToVisitor(typed, lines);
    co_await send;
}

QCoro::Task<> ChatTab::SendToVisitor(QString typed, QStringList shownLines) {
    const QPointer<ChatTab> self(this);
    const QString timeText = QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
    const QString message = chat::OutgoingMessageText(shownLines);
    chat->WebBrowser1->AddBlocksToShownPage(chat::SentBlock(timeText, operatorName, message));

    const int32_t visitor = dialogs->ShownVisitor().value_or(0);
    const QString cookie = session.CookieValue;
    bool outcomeUnknown = false;
    auto send = PostAction(
        chat->Image2, OnFailure::Message,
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
    const int mark = ++lastMark;
    undelivered.insert(mark, UndeliveredText{visitor, typed, message, outcomeUnknown, false});
    MarkUndelivered(mark);
    if (dialogs->ShownVisitor() == visitor) {
        if (chat->Memo1->toPlainText().isEmpty())
            chat->Memo1->setPlainText(typed);
    } else {
        dialogs->OfferUnsentText(visitor, typed);
    }
}

QCoro::Task<> ChatTab::ResendUndelivered(int mark) {
    const QPointer<ChatTab> self(this);
    const auto kept = undelivered.constFind(mark);
    if (kept == undelivered.cend() || kept->resending || dialogs->ShownVisitor() != kept->visitor)
        co_return;
    const UndeliveredText message = *kept;
    // The service may have it already: sending it again could give the visitor it twice.
    if (message.unconfirmed && !ConfirmResend(message.text))
        co_return;
    if (!self || !undelivered.contains(mark) || undelivered[mark].resending)
        co_return;
    undelivered[mark].resending = true;
    // Sent from the mark: the copy waiting in the input goes with it.
    if (chat->Memo1->toPlainText() == message.text)
        chat->Memo1->clear();

    const QString text = message.message;
    const QString cookie = session.CookieValue;
    const int32_t visitor = message.visitor;
    auto send =
        PostAction(nullptr, OnFailure::Message, [cookie, visitor, text](ServiceClient& client) {
            PostMessageToVisitor(client, cookie, visitor, text);
        });
    const auto sent = co_await send;
    if (!self || !undelivered.contains(mark))
        co_return;
    undelivered[mark].resending = false;
    if (sent)
        UnmarkDelivered(mark);
}

void ChatTab::MarkUndelivered(int mark) {
    const UndeliveredText& message = undelivered[mark];
    const QString line = chat::UndeliveredMark(mark, message.unconfirmed);
    if (dialogs->ShownVisitor() == message.visitor)
        chat->WebBrowser1->AddBlocksToShownPage(line);
    else
        dialogs->AddBlocksToStoredMarkup(message.visitor, line);
}

void ChatTab::UnmarkDelivered(int mark) {
    const UndeliveredText message = undelivered.take(mark);
    if (dialogs->ShownVisitor() == message.visitor)
        chat->WebBrowser1->RemoveUndeliveredMark(mark);
    dialogs->RemoveFromStoredMarkup(message.visitor,
                                    chat::UndeliveredMark(mark, message.unconfirmed));
}

void ChatTab::ForgetDialog(int32_t visitor) {
    for (auto it = undelivered.begin(); it != undelivered.end();) {
        if (it->visitor == visitor)
            it = undelivered.erase(it);
        else
            ++it;
    }
}

void ChatTab::Image3Click() {
    chat->PopupMenu2->popup(QCursor::pos());
}

void ChatTab::N1Click() {
    chat->Memo1->setPlainText(chat::Greeting);
}

void ChatTab::N2Click() {
    chat->Memo1->setPlainText(u"До свидания!"_s);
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
    ForgetDialog(visitor);
    // A dialog closed while another is shown leaves the shown one as it is.
    if (dialogs->DropDialog(visitor))
        Q_EMIT visitorsPageWanted();
}

QCoro::Task<> ChatTab::Label19Click() {
    const QPointer<ChatTab> self(this);
    const int32_t visitor = card->CardId();
    const QString cookie = session.CookieValue;
    // Either of the two controls may have been clicked: the label carries the busy state.
    auto block =
        PostAction(card->Label19, OnFailure::Message, [cookie, visitor](ServiceClient& client) {
            PostBlockVisitor(client, cookie, visitor);
        });
    const auto blocked = co_await block;
    if (!blocked || !self)
        co_return;

    ForgetDialog(visitor);
    // The operator may have turned to another dialog meanwhile: that one stays shown.
    if (dialogs->DropDialog(visitor))
        Q_EMIT visitorsPageWanted();
}

QCoro::Task<> ChatTab::Button2Click() {
    const QPointer<ChatTab> self(this);
    const int32_t visitor = card->CardId();
    const QString cookie = session.CookieValue;
    const QString name = card->Edit1->text();
    const QString phone = card->Edit2->text();
    const QString email = card->Edit3->text();
    const QString comment = MemoLinesWithBreaks(card->Memo2);
    auto save = PostAction(card->Button2, OnFailure::Message, [=](ServiceClient& client) {
        PostSaveVisitorCard(client, cookie, visitor, name, phone, email, comment);
    });
    const auto saved = co_await save;
    if (!saved || !self)
        co_return;
    // What the service has is no longer kept as a change: new messages may refill the card. The
    // card may show another visitor by now; its own changes stay.
    dialogs->CardSaved(visitor);
    if (card->CardId() == visitor)
        card->MarkSaved();
}
