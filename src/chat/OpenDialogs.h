#pragma once

#include "service/Endpoints.h"
#include "service/Records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

// What the operator changed on a dialog's card and has not saved: it outlives new messages and
// repeated requests until it is saved.
struct CardEdits {
    std::optional<QString> name;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> comment;

    bool IsEmpty() const { return !name && !phone && !email && !comment; }
};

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

// What the chat page, the input box and the card hold of the shown dialog while it is shown:
// saved into its entry when another dialog is selected.
struct ShownDialog {
    QString markup;
    QString input;
    QString name;
    QString phone;
    QString email;
    QString comment;
    // The visitor the card shows, and what was changed on it and not saved.
    int32_t cardId = 0;
    CardEdits edits;
};

// The operator's open dialogs: one row per panel of the dialog list, in the order the rows were
// added (the list shows the last one at the top), and one entry per dialog (DialogsList) with
// everything needed to show it again. A row carries the visitor id, the counter, name, address
// and e-mail its panel shows, and whether the operator has opened it; the entry of a row is the
// last entry with its visitor id. A visitor may have several rows (a row whose entry was deleted
// stays until its dialog leaves): rows are rows, not visitors.
//
// The current row is the dialog on the chat page, or none (-1). Alongside it the model keeps the
// unsaved card edits per visitor and the undelivered messages by their marks. It holds no widget;
// the dialog list, the chat page and the card show it.
class OpenDialogs : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        VisitorRole = Qt::UserRole + 1,
        CounterRole,
        NameRole,
        IpRole,
        EmailRole,
        OpenedRole,
        CurrentRole,
    };

    explicit OpenDialogs(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows.
    int32_t VisitorAt(int row) const;
    QString CounterAt(int row) const;
    bool OpenedAt(int row) const;
    // The last row of the visitor, or -1.
    int LastRowOf(int32_t id) const;
    int CurrentRow() const { return current; }
    // The visitor of the current row, while one is current.
    std::optional<int32_t> CurrentVisitor() const;

    // Entries.
    const TUsersDialog& Entries() const { return dialogs; }
    // The position of the last entry with the visitor id, or -1.
    int EntryPosition(int32_t id) const;
    // The last entry of the visitor, or null.
    const TUserDialogEntry* EntryOf(int32_t id) const;
    // Removes the entry at pos, if there is one; its rows stay.
    void RemoveEntry(int pos);
    // The card edits kept for the visitor while another dialog is shown.
    CardEdits CardEditsOf(int32_t id) const { return unsavedCards.value(id); }

    // What the update cycle and the dialog start bring. A dialog not listed yet gets an entry
    // and a row; a listed one takes the new values, and its rows other than the current one the
    // counter. The operator's unsent text outweighs the dialog's greeting.
    void InsertDialog(const TUserDialogEntry& dialog);
    // New messages of a listed dialog: its entry takes the received record with the blocks added
    // to its markup (the unsent text and the visit time stay), its rows the name, e-mail and
    // counter. currentMessagesArrived tells the views when the current row's dialog got them.
    void TakeNewMessages(const TUserDialogEntry& received);
    // Each entry with a row, with the newest message time it holds, once per row.
    QList<DialogMessageTime> MessageTimes() const;

    // Makes row the current one: what the views showed of the row current before is saved into
    // its entry (the one of row when none was current), row's counter goes, and row counts as
    // opened. dialogLoaded follows when row's entry is there for the views to show.
    void Select(int row, const ShownDialog& shown);
    // Takes the visitor's dialog off the console (closed, blocked, handed over): its rows, its
    // entry, its card edits and its undelivered messages go. Whether one of its rows was the
    // current one, which then is none (curuser 0).
    bool DropDialog(int32_t id);

    // Blocks added to, or one block taken from, the stored markup of a dialog.
    void AddBlocksToStoredMarkup(int32_t id, const QString& blocks);
    void RemoveFromStoredMarkup(int32_t id, const QString& block);
    // The unsent text a dialog keeps while another is shown, when it has none of its own.
    void OfferUnsentText(int32_t id, const QString& text);
    // The card of the visitor was saved: nothing of it is kept as unsaved any more.
    void CardSaved(int32_t id);

    // Messages the service did not take, by their marks (which count up from 1).
    const QMap<int, UndeliveredText>& Undelivered() const { return undelivered; }
    int AddUndelivered(const UndeliveredText& message);
    void SetResending(int mark, bool resending);
    // The message of the mark, taken off the list; a visitor id of 0 when there was none.
    UndeliveredText TakeUndelivered(int mark);

    // Dialogs with messages the operator has not seen: opened rows with a counter; with
    // shownIsRead, the current row is being read and does not count.
    int UnreadDialogs(bool shownIsRead) const;
    // Rows not opened yet: chat requests waiting for the operator.
    int WaitingRequests() const;
    // The visitors of the rows not opened yet, in row order, once per row.
    QList<int32_t> WaitingRequestIds() const;

Q_SIGNALS:
    // The current row changed, also when it moved because rows above it went.
    void currentRowChanged(int current, int previous);
    // Select made row current with its entry: the views show the entry's markup, unsent text
    // and card with its kept edits.
    void dialogLoaded(int row);
    // New messages for the dialog of the current row: the views add them.
    void currentMessagesArrived(const TUserDialogEntry& received);
    // A dialog brought something the operator is to be told of ("ЕСТЬ НОВЫЕ СООБЩЕНИЯ").
    void newMessagesArrived();
    // UnreadDialogs, WaitingRequests or WaitingRequestIds may have changed.
    void countsChanged();

private:
    struct Row {
        int32_t visitor = 0;
        QString counter;
        QString name;
        QString ip;
        QString email;
        bool opened = false;
    };

    void RowChanged(int row);
    void SetCurrent(int row);
    void SaveShown(TUserDialogEntry& entry, const ShownDialog& shown);
    // Puts the kept card edits of the visitor back over what the service sent.
    void ReapplyCardEdits(TUserDialogEntry& entry) const;

    TUsersDialog dialogs;
    QList<Row> rows;
    int current = -1;
    QHash<int32_t, CardEdits> unsavedCards;
    QMap<int, UndeliveredText> undelivered;
    int lastMark = 0;
};
