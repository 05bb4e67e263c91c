/*
 * Keeps the operator's dialogs in two lists joined by visitor id: rows, which answer the item
 * model's questions, and the entries in dialogs.users, which hold what the views need to show a
 * dialog again. Service records come in through InsertDialog and TakeNewMessages, which overwrite
 * an entry and then lay the operator's unsaved card edits back over it. Select first saves the
 * views' contents into the entry of the dialog being left, then announces the new one. DropDialog
 * clears a visitor out of both lists, the kept edits and the undelivered messages. Changes to rows
 * are signalled as they happen, so attached views need not poll.
 */
#include "chat/OpenDialogs.h"

#include "service/MessageBlocks.h"

#include <utility>

OpenDialogs::OpenDialogs(QObject* parent)
    : QAbstractListModel(parent) {}

int OpenDialogs::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant OpenDialogs::data(const QModelIndex& index, int role) const {
    // Rejects a stale or foreign index before at(), which requires a row in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return NameOrIp(row.name, row.ip);
    case VisitorRole:
        return row.visitor;
    case CounterRole:
        return row.counter;
    case NameRole:
        return row.name;
    case IpRole:
        return row.ip;
    case EmailRole:
        return row.email;
    case OpenedRole:
        return row.opened;
    case CurrentRole:
        return index.row() == current;
    default:
        return {};
    }
}

QHash<int, QByteArray> OpenDialogs::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(VisitorRole, "visitor");
    names.insert(CounterRole, "counter");
    names.insert(NameRole, "name");
    names.insert(IpRole, "ip");
    names.insert(EmailRole, "email");
    names.insert(OpenedRole, "opened");
    names.insert(CurrentRole, "current");
    return names;
}

int32_t OpenDialogs::VisitorAt(int row) const {
    // value() gives a default Row for a row out of range, so the answer is then 0; CounterAt and
    // OpenedAt likewise give an empty string and false.
    return rows.value(row).visitor;
}

QString OpenDialogs::CounterAt(int row) const {
    return rows.value(row).counter;
}

bool OpenDialogs::OpenedAt(int row) const {
    return rows.value(row).opened;
}

int OpenDialogs::LastRowOf(int32_t id) const {
    for (qsizetype row = rows.size() - 1; row >= 0; --row) {
        if (rows.at(row).visitor == id)
            return int(row);
    }
    return -1;
}

std::optional<int32_t> OpenDialogs::CurrentVisitor() const {
    if (current < 0)
        return std::nullopt;
    // current must stay a valid position for at(): new rows are appended and never shift it, and
    // DropDialog corrects it on removal.
    return rows.at(current).visitor;
}

int OpenDialogs::EntryPosition(int32_t id) const {
    for (qsizetype i = dialogs.users.size() - 1; i >= 0; --i) {
        if (dialogs.users.at(i).id == id)
            return int(i);
    }
    return -1;
}

// The pointer leads into dialogs.users, so it must not be kept across a call that adds or removes
// entries.
const TUserDialogEntry* OpenDialogs::EntryOf(int32_t id) const {
    const int pos = EntryPosition(id);
    return pos < 0 ? nullptr : &dialogs.users.at(pos);
}

void OpenDialogs::RemoveEntry(int pos) {
    if (pos < 0 || pos >= dialogs.users.size())
        return;
    dialogs.users.removeAt(pos);
}

void OpenDialogs::RowChanged(int row) {
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

void OpenDialogs::SetCurrent(int row) {
    // current changes before any signal, so a view that reads CurrentRole in answer to dataChanged
    // already gets the new state for both rows.
    const int previous = std::exchange(current, row);
    if (previous == current)
        return;
    if (previous >= 0 && previous < rows.size())
        RowChanged(previous);
    if (current >= 0)
        RowChanged(current);
    Q_EMIT currentRowChanged(current, previous);
}

void OpenDialogs::InsertDialog(const TUserDialogEntry& dialog) {
    int pos = EntryPosition(dialog.id);
    QString unsentText = dialog.optypemsg;
    // The entry decides whether a dialog is new, not the row. A visitor whose entry was removed
    // while the row stayed therefore gets a second row here.
    if (pos < 0) {
        ++dialogs.userscount;
        const int row = int(rows.size());
        beginInsertRows(QModelIndex(), row, row);
        rows.append(Row{dialog.id, dialog.newmsgcnt, dialog.name, dialog.ip, dialog.email, false});
        endInsertRows();
        // A blank entry only makes room; the common code below fills it, as it does for a listed
        // dialog.
        dialogs.users.append(TUserDialogEntry{});
        pos = int(dialogs.users.size()) - 1;
        if (!dialog.newmsgcnt.text().isEmpty())
            Q_EMIT newMessagesArrived();
    } else {
        for (int row = 0; row < rows.size(); ++row) {
            // The current row keeps its counter as it is, since its dialog is on the chat page.
            if (rows.at(row).visitor != dialog.id || row == current)
                continue;
            rows[row].counter = dialog.newmsgcnt;
            RowChanged(row);
            Q_EMIT newMessagesArrived();
        }
        // What the operator already typed for this visitor outweighs the greeting.
        if (!dialogs.users.at(pos).optypemsg.isEmpty())
            unsentText = dialogs.users.at(pos).optypemsg;
    }

    TUserDialogEntry& entry = dialogs.users[pos];
    entry = dialog;
    entry.optypemsg = unsentText;
    entry.msgs.clear();
    // Must follow the assignment of the whole record, which would otherwise overwrite the edits.
    ReapplyCardEdits(entry);
    Q_EMIT countsChanged();
}

void OpenDialogs::TakeNewMessages(const TUserDialogEntry& received) {
    if (received.msgs.isEmpty())
        return;
    const bool shown = CurrentVisitor() == received.id;
    bool listed = false;
    for (TUserDialogEntry& entry : dialogs.users) {
        if (entry.id != received.id)
            continue;
        listed = true;
        // The reply does not carry what the operator typed for the dialog, nor the visit time:
        // they stay.
        QString kept = std::move(entry.innerHTML);
        const QString unsentText = entry.optypemsg;
        const QString visitTime = entry.visittime;
        // Replaces the whole record, so whatever has to survive is set aside above and put back
        // below.
        entry = received;
        entry.innerHTML = chat::AddBlocks(std::move(kept), received.msgs);
        entry.optypemsg = unsentText;
        entry.visittime = visitTime;
        ReapplyCardEdits(entry);
        if (shown)
            Q_EMIT currentMessagesArrived(received);
    }
    if (!listed)
        return;
    for (int row = 0; row < rows.size(); ++row) {
        Row& shownRow = rows[row];
        if (shownRow.visitor != received.id)
            continue;
        shownRow.name = received.name;
        shownRow.ip = received.ip;
        shownRow.email = received.email;
        // Unlike InsertDialog, this sets the counter on the current row too.
        shownRow.counter = received.newmsgcnt;
        RowChanged(row);
        if (!received.newmsgcnt.text().isEmpty())
            Q_EMIT newMessagesArrived();
    }
    Q_EMIT countsChanged();
}

QList<DialogMessageTime> OpenDialogs::MessageTimes() const {
    QHash<int32_t, int> rowsOfVisitor;
    for (const Row& row : rows)
        ++rowsOfVisitor[row.visitor];
    QList<DialogMessageTime> times;
    for (const TUserDialogEntry& entry : dialogs.users) {
        // A visitor with one entry and two rows is listed twice; an entry without a row gives
        // value() 0 and is left out.
        for (int row = rowsOfVisitor.value(entry.id); row > 0; --row)
            times.append({entry.id, entry.msgtime});
    }
    return times;
}

void OpenDialogs::Select(int row, const ShownDialog& shown) {
    if (row < 0 || row >= rows.size())
        return;
    // The dialog left is saved; with none shown, the selected one's entry takes what the views
    // hold, as long as a dialog counts as shown.
    const int32_t left = current >= 0 ? rows.at(current).visitor : rows.at(row).visitor;
    bool loaded = false;
    if (left >= 0) {
        const int leftPos = EntryPosition(left);
        // After the current dialog was dropped curuser is 0, so what the views still hold is not
        // written into the newly selected dialog's entry.
        if (dialogs.curuser > 0 && leftPos >= 0)
            SaveShown(dialogs.users[leftPos], shown);
        // Looked up after the save: selecting the current row again first stores what the views
        // hold, then loads that same content back.
        const int pos = EntryPosition(rows.at(row).visitor);
        if (pos >= 0) {
            dialogs.users[pos].newmsgcnt = QString();
            rows[row].counter.clear();
            loaded = true;
        }
        dialogs.curuser = 1;
    }
    rows[row].opened = true;
    // SetCurrent signals nothing when row is already current, so the cleared counter and the
    // opened flag are announced here.
    RowChanged(row);
    SetCurrent(row);
    if (loaded)
        Q_EMIT dialogLoaded(row);
    Q_EMIT countsChanged();
}

void OpenDialogs::SaveShown(TUserDialogEntry& entry, const ShownDialog& shown) {
    entry.innerHTML = shown.markup;
    entry.optypemsg = shown.input;
    entry.name = shown.name;
    entry.phone = shown.phone;
    entry.email = shown.email;
    entry.comment = shown.comment;
    // What the operator changed and did not save outlives the next messages of the dialog.
    if (shown.cardId != entry.id)
        return;
    if (shown.edits.IsEmpty())
        unsavedCards.remove(entry.id);
    else
        unsavedCards.insert(entry.id, shown.edits);
}

void OpenDialogs::ReapplyCardEdits(TUserDialogEntry& entry) const {
    const auto kept = unsavedCards.constFind(entry.id);
    if (kept == unsavedCards.cend())
        return;
    // An empty string still counts as an edit, so a field the operator cleared stays cleared; only
    // an unset optional lets the service's value through.
    if (kept->name)
        entry.name = *kept->name;
    if (kept->phone)
        entry.phone = *kept->phone;
    if (kept->email)
        entry.email = *kept->email;
    if (kept->comment)
        entry.comment = *kept->comment;
}

bool OpenDialogs::DropDialog(int32_t id) {
    bool wasCurrent = false;
    // Going from the last row down, a removal does not shift the rows still to be checked.
    for (int row = int(rows.size()) - 1; row >= 0; --row) {
        if (rows.at(row).visitor != id)
            continue;
        const int previous = current;
        beginRemoveRows(QModelIndex(), row, row);
        rows.removeAt(row);
        if (current == row) {
            wasCurrent = true;
            current = -1;
        } else if (current > row) {
            // With current 3 and row 1 removed, the same dialog is now at 2. This is done before
            // endRemoveRows, so views told of the removal already read the right current row.
            --current;
        }
        endRemoveRows();
        if (current != previous)
            Q_EMIT currentRowChanged(current, previous);
        Q_EMIT countsChanged();
    }
    // Another dialog selected meanwhile stays the shown one, and is saved when left.
    if (wasCurrent)
        dialogs.curuser = 0;
    // Done after the loop, so the entry can still be found while the row signals go out.
    RemoveEntry(EntryPosition(id));
    unsavedCards.remove(id);
    for (auto it = undelivered.begin(); it != undelivered.end();) {
        if (it->visitor == id)
            it = undelivered.erase(it);
        else
            ++it;
    }
    return wasCurrent;
}

// For the dialog on the chat page this lasts only until it is left: SaveShown then replaces the
// stored markup with the page's.
void OpenDialogs::AddBlocksToStoredMarkup(int32_t id, const QString& blocks) {
    const int pos = EntryPosition(id);
    if (pos >= 0)
        dialogs.users[pos].innerHTML =
            chat::AddBlocks(std::move(dialogs.users[pos].innerHTML), blocks);
}

void OpenDialogs::RemoveFromStoredMarkup(int32_t id, const QString& block) {
    const int pos = EntryPosition(id);
    // Takes out every exact occurrence of the block, not just the first.
    if (pos >= 0)
        dialogs.users[pos].innerHTML.remove(block);
}

void OpenDialogs::OfferUnsentText(int32_t id, const QString& text) {
    const int pos = EntryPosition(id);
    if (pos >= 0 && dialogs.users[pos].optypemsg.isEmpty())
        dialogs.users[pos].optypemsg = text;
}

void OpenDialogs::CardSaved(int32_t id) {
    unsavedCards.remove(id);
}

int OpenDialogs::AddUndelivered(const UndeliveredText& message) {
    // lastMark only grows, so a mark is not given out again after its message was taken or
    // dropped.
    const int mark = ++lastMark;
    undelivered.insert(mark, message);
    return mark;
}

void OpenDialogs::SetResending(int mark, bool resending) {
    // find() rather than operator[], which would create an empty message for a mark that
    // DropDialog or TakeUndelivered has already removed.
    const auto kept = undelivered.find(mark);
    if (kept != undelivered.end())
        kept->resending = resending;
}

UndeliveredText OpenDialogs::TakeUndelivered(int mark) {
    return undelivered.take(mark);
}

int OpenDialogs::UnreadDialogs(bool shownIsRead) const {
    int count = 0;
    for (int row = 0; row < rows.size(); ++row) {
        // With the current row at counter "2", another opened row at "1" and an unopened one at
        // "3", the result is 1 with shownIsRead and 2 without; the unopened row belongs to
        // WaitingRequests.
        if (shownIsRead && row == current)
            continue;
        if (rows.at(row).opened && !rows.at(row).counter.isEmpty())
            ++count;
    }
    return count;
}

int OpenDialogs::WaitingRequests() const {
    return int(WaitingRequestIds().size());
}

QList<int32_t> OpenDialogs::WaitingRequestIds() const {
    QList<int32_t> waiting;
    for (const Row& row : rows) {
        if (!row.opened)
            waiting.append(row.visitor);
    }
    return waiting;
}
