#pragma once

#include "chat/OpenDialogs.h"
#include "service/Endpoints.h"
#include "service/Records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class ChatPanel;
class DialogList;
class DialogPanel;
class QWidget;
class TForm5;
class VisitorCardPanel;
struct Session;

// The chat tab and the dialog list beside it: the open dialogs (OpenDialogs, which holds their
// state), the views of them (the dialog list, the conversation on the chat page with the reply
// being written, the visitor card) and every action of the operator on a dialog. The update
// cycle hands it what a tick brings, which it writes into the model; it tells the window what
// the window must show through its signals.
class ChatTab : public QObject {
    Q_OBJECT

public:
    // column holds the dialog list (ScrollBox1), tabSheet the chat page and the card.
    ChatTab(QWidget* column, QWidget* tabSheet, Session& session, QObject* parent = nullptr);

    // What a tick brings: new messages of an open dialog, a chat request, the visitor's typing
    // and visit figures for the shown dialog.
    void TakeNewMessages(const TUserDialogEntry& received);
    void TakeChatRequest(const TUserDialogEntry& request);
    void TakeVisitorTyping(int32_t visitor, const TUserTyping& typed);
    // What a tick asks about: the newest message time of every open dialog, the visitor whose
    // typing to ask for (the shown dialog's, while the card shows it), the reply being written.
    QList<DialogMessageTime> MessageTimes() const;
    std::optional<int32_t> TypingVisitor() const;
    QString InputText() const;
    int32_t CardId() const;

    // Writes the chat page into its browser control, once the window is made.
    void WriteChatPage();

    // A dialog started from the visitor card: listed and shown.
    void TakeStartedDialog(const TUserDialogEntry& dialog);

    // The operator's name on the blocks of sent messages.
    void SetOperatorName(const QString& name) { operatorName = name; }
    // The picker that "Передать диалог" opens, and where it gets the operators from.
    void AttachPicker(TForm5* picker, std::function<TOperators1()> operators);

    // The open dialogs' state: rows, entries, the current row and the counts.
    OpenDialogs* Model() const { return model; }

    // Dialogs with unseen messages (the one on the chat page is being read while shownIsRead)
    // and chat requests not opened yet.
    int UnreadDialogs(bool shownIsRead) const;
    int WaitingRequests() const;
    void FocusDialogList();
    // The next dialog of the list, or the previous one, as a click on it would select it.
    void SelectNeighbourDialog(bool forward);

    // The dialog list's operations under their design names.
    void InsertUserToDialogs(const TUserDialogEntry& dialog);
    int GetDialogUserId(int32_t id) const;
    void DeleteDialogUser(int pos);
    void Panel14Click(DialogPanel* sender);
    // Selects the visitor's last row, as a click on its panel does.
    void SelectDialogOf(int32_t visitor);

    // The operator's actions. Each action with a request keeps its control busy until the
    // request is over.
    QCoro::Task<> Image2Click();
    // A click on the mark under an undelivered message: that message goes again, once.
    QCoro::Task<> ResendUndelivered(int mark);
    QCoro::Task<> Label24Click(DialogPanel* sender);
    QCoro::Task<> Label19Click();
    QCoro::Task<> Button2Click();
    void Label18Click();
    // The service took the handover: the dialog leaves the console.
    void DialogHandedOver(int32_t userId);
    // The handover failed: the dialog stays, and the chat tab says so.
    void HandoverFailed(int32_t userId);

    // Asks the operator whether to send a message again whose delivery is not confirmed;
    // tests replace it.
    std::function<bool(const QString& text)> ConfirmResend;

Q_SIGNALS:
    // The window shows the visitors page or the chat page.
    void visitorsPageWanted();
    void chatPageWanted();
    void noticeRaised(const QString& text);
    void noticeHidden();
    // The counts of unread dialogs and waiting requests may have changed.
    void attentionChanged();
    // The operator selected a dialog, which the chat page now shows.
    void dialogShown();

private:
    // Selects the row: what the views show is saved into the model, the row is loaded.
    void SelectRow(int row);
    // What the chat page, the input and the card hold now.
    ShownDialog ShownNow() const;
    // Shows the current row's dialog in the chat panel and the card.
    void LoadRow(int row);
    // Sends typed, of the given shown lines, to the visitor of the selected dialog.
    QCoro::Task<> SendToVisitor(QString typed, QStringList shownLines);
    // The mark under a message the service did not take, on the page or in its stored markup.
    void MarkUndelivered(int mark);
    void UnmarkDelivered(int mark);
    // The dialog left the console; with it shown, the visitors page is wanted.
    void DropDialog(int32_t visitor);

    Session& session;
    OpenDialogs* model = nullptr;
    DialogList* dialogs = nullptr;
    ChatPanel* chat = nullptr;
    VisitorCardPanel* card = nullptr;
    TForm5* picker = nullptr;
    std::function<TOperators1()> operatorsForPicker;
    QString operatorName;
};
