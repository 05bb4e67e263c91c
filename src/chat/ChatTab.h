#pragma once

#include "service/Endpoints.h"
#include "service/Records.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class ChatPanel;
class DialogList;
class DialogPanel;
class QLabel;
class QWidget;
class TForm5;
class VisitorCardPanel;
struct Session;

// A message the service did not confirm: kept with its own mark under it on the chat page
// until a resend from that mark is confirmed.
struct UndeliveredText {
    int32_t visitor = 0;
    // What the operator typed, and what went to the service for it.
    QString text;
    QString message;
    // The send outlasted the read time-out: the service may well have it.
    bool unconfirmed = false;
    // A resend from its mark waits for the service.
    bool resending = false;
};

// The chat tab and the dialog list beside it: the open dialogs, the conversation on the chat
// page with the reply being written, the visitor card, the texts not delivered yet and every
// action of the operator on a dialog. The update cycle hands it what a tick brings; it tells
// the window what the window must show through its signals.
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

    // The operator's actions. Each action with a request keeps its control busy until the
    // request is over.
    QCoro::Task<> Image2Click();
    // A click on the mark under an undelivered message: that message goes again, once.
    QCoro::Task<> ResendUndelivered(int mark);
    void Image3Click();
    void N1Click();
    void N2Click();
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

    // The parts, for the window's composition and for tests.
    DialogList* Dialogs() const { return dialogs; }
    ChatPanel* Chat() const { return chat; }
    VisitorCardPanel* Card() const { return card; }
    TForm5* Picker() const { return picker; }
    const QMap<int, UndeliveredText>& Undelivered() const { return undelivered; }
    // The line of the card that tells of a failed handover.
    QLabel* HandoverLine() const { return handoverLine; }

Q_SIGNALS:
    // The window shows the visitors page or the chat page.
    void visitorsPageWanted();
    void chatPageWanted();
    void noticeRaised(const QString& text);
    void noticeHidden();
    // The counts of unread dialogs and waiting requests may have changed.
    void attentionChanged();

private:
    // Sends typed, of the given shown lines, to the visitor of the selected dialog.
    QCoro::Task<> SendToVisitor(QString typed, QStringList shownLines);
    // The mark under a message the service did not take, on the page or in its stored markup.
    void MarkUndelivered(int mark);
    void UnmarkDelivered(int mark);
    // The dialog left the console: what it had undelivered goes with it.
    void ForgetDialog(int32_t visitor);

    Session& session;
    DialogList* dialogs = nullptr;
    ChatPanel* chat = nullptr;
    VisitorCardPanel* card = nullptr;
    TForm5* picker = nullptr;
    QLabel* handoverLine = nullptr;
    std::function<TOperators1()> operatorsForPicker;
    QString operatorName;
    QMap<int, UndeliveredText> undelivered;
    int lastMark = 0;
};
