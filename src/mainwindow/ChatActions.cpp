// The operator's actions on the chat tab and the dialog list: send, quick phrases, close a
// dialog, block the visitor, save the card.

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "mainwindow/DialogList.h"
#include "mainwindow/Unit4.h"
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
#include <QStackedWidget>

using namespace Qt::StringLiterals;

QCoro::Task<> TForm4::Image2Click() {
    // A send still on its way: the button takes no second click, Ctrl+Enter neither.
    if (IsBusy(Chat->Image2))
        co_return;
    const QString typed = Chat->Memo1->toPlainText();
    const QStringList lines = ShownLines(Chat->Memo1);
    Chat->Memo1->clear();
    auto send = SendToVisitor(typed, lines);
    co_await send;
}

QCoro::Task<> TForm4::ResendUndelivered() {
    const DialogPanel* shown = Dialogs->SelectedPanel();
    if (!shown || IsBusy(Chat->Image2))
        co_return;
    const auto kept = UndeliveredTexts.constFind(Tag(shown));
    if (kept == UndeliveredTexts.cend())
        co_return;
    const QString typed = *kept;
    UndeliveredTexts.erase(kept);
    // Sent from the mark: the copy waiting in the input goes with it.
    if (Chat->Memo1->toPlainText() == typed)
        Chat->Memo1->clear();
    auto send = SendToVisitor(typed, typed.split(u'\n'));
    co_await send;
}

QCoro::Task<> TForm4::SendToVisitor(QString typed, QStringList shownLines) {
    const QPointer<TForm4> self(this);
    const QString timeText = QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
    const QString message = chat::OutgoingMessageText(shownLines);
    Chat->WebBrowser1->AddBlocksToShownPage(chat::SentBlock(timeText, Label20->text(), message));

    const DialogPanel* selected = Dialogs->SelectedPanel();
    const int32_t visitor = selected ? Tag(selected) : 0;
    const QString cookie = session.CookieValue;
    auto send = PostAction(Chat->Image2, OnFailure::Message,
                           [cookie, visitor, message](ServiceClient& client) {
                               PostMessageToVisitor(client, cookie, visitor, message);
                           });
    const auto sent = co_await send;
    if (sent || !self)
        co_return;

    // Not delivered: the page says so under the message, and what the operator wrote is not
    // lost. A click on the mark sends it again; it also goes back into the input of its
    // dialog, unless something new was typed there meanwhile.
    UndeliveredTexts.insert(visitor, typed);
    const DialogPanel* shown = Dialogs->SelectedPanel();
    if (shown && Tag(shown) == visitor) {
        Chat->WebBrowser1->AddBlocksToShownPage(chat::UndeliveredMark());
        if (Chat->Memo1->toPlainText().isEmpty())
            Chat->Memo1->setPlainText(typed);
        co_return;
    }
    const int pos = Dialogs->GetDialogUserId(visitor);
    if (pos < 0)
        co_return;
    TUserDialogEntry& entry = Dialogs->DialogsList.users[pos];
    entry.innerHTML = chat::AddBlocks(entry.innerHTML, chat::UndeliveredMark());
    if (entry.optypemsg.isEmpty())
        entry.optypemsg = typed;
}

void TForm4::Image3Click() {
    Chat->PopupMenu2->popup(QCursor::pos());
}

void TForm4::N1Click() {
    Chat->Memo1->setPlainText(chat::Greeting);
}

void TForm4::N2Click() {
    Chat->Memo1->setPlainText(u"До свидания!"_s);
}

QCoro::Task<> TForm4::Label24Click(DialogPanel* sender) {
    const QPointer<TForm4> self(this);
    const QPointer<DialogPanel> panel(sender);
    const int32_t visitor = Tag(sender);
    const QString cookie = session.CookieValue;
    auto close =
        PostAction(sender->CloseMark, OnFailure::Message, [cookie, visitor](ServiceClient& client) {
            PostCloseDialog(client, cookie, visitor);
        });
    const auto closed = co_await close;
    if (!closed || !self || !panel)
        co_return;

    if (HideNotice)
        HideNotice();
    if (Dialogs->DropDialog(visitor))
        PageControl1->setCurrentWidget(TabSheet3);
}

QCoro::Task<> TForm4::Label19Click() {
    const QPointer<TForm4> self(this);
    const int32_t visitor = Card->CardId();
    const QString cookie = session.CookieValue;
    // Either of the two controls may have been clicked: the label carries the busy state.
    auto block =
        PostAction(Card->Label19, OnFailure::Message, [cookie, visitor](ServiceClient& client) {
            PostBlockVisitor(client, cookie, visitor);
        });
    const auto blocked = co_await block;
    if (!blocked || !self)
        co_return;

    PageControl1->setCurrentWidget(TabSheet3);
    Dialogs->DropDialog(visitor);
    Dialogs->DialogsList.curuser = 0;
}

QCoro::Task<> TForm4::Button2Click() {
    const QPointer<TForm4> self(this);
    const int32_t visitor = Card->CardId();
    const QString cookie = session.CookieValue;
    const QString name = Card->Edit1->text();
    const QString phone = Card->Edit2->text();
    const QString email = Card->Edit3->text();
    const QString comment = MemoLinesWithBreaks(Card->Memo2);
    auto save = PostAction(Card->Button2, OnFailure::Message, [=](ServiceClient& client) {
        PostSaveVisitorCard(client, cookie, visitor, name, phone, email, comment);
    });
    const auto saved = co_await save;
    // What the card holds now is what the service has: new messages no longer keep it.
    if (saved && self)
        Card->MarkSaved();
}
