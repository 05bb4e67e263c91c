#pragma once

#include "chat/ChatPanel.h"
#include "service/Endpoints.h"
#include "service/Records.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class ClickableLabel;
class QLabel;
class QScrollArea;
class QWidget;

// The position a step away from current among count positions, wrapping around at both ends;
// with none current (-1) the first step forward is to the first, backward to the last. -1 when
// there are none.
int NeighbourPosition(int count, int current, bool forward);

// One dialog of the list: grey, or white while its dialog is on the chat page. Its labels are
// the counter, the name, the e-mail and the close mark, in that order of ownership; the Tag is
// the visitor id. A press and release anywhere but on the close mark is one click on the panel.
class DialogPanel : public QFrame {
    Q_OBJECT

public:
    DialogPanel(int32_t id, QWidget* parent);

    void SetCounter(const QString& counter);
    // The name label: the visitor's name, or the address while there is none.
    void SetName(const QString& name, const QString& ip);
    // The e-mail label: the address, or "Email" greyed while there is none.
    void SetEmail(const QString& email);

    QLabel* Counter() const { return counter; }
    QLabel* Name() const { return name; }
    QLabel* Email() const { return email; }
    ClickableLabel* CloseMark() const { return closeMark; }

    // Whether the operator has opened the dialog since it came in.
    bool Opened() const { return opened; }
    void MarkOpened() { opened = true; }

Q_SIGNALS:
    // A click on the panel or on its counter, name or e-mail.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enter or Space is a click; the arrow keys go to the panel above or below.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceRightLabels();

    QLabel* counter = nullptr;
    QLabel* name = nullptr;
    QLabel* email = nullptr;
    ClickableLabel* closeMark = nullptr;
    bool opened = false;
    bool pressed = false;
};

// The open dialogs and chat requests of the left column (ScrollBox1), one panel and one entry
// of DialogsList each. The selected panel's dialog lives on the chat page, the card and the
// input box; its entry is brought up to date when another dialog is selected.
class DialogList : public QObject {
    Q_OBJECT

public:
    DialogList(QWidget* column, ChatPanel& chat, VisitorCardPanel& card, QObject* parent = nullptr);

    // Adds a dialog at the top of the list, or refreshes the listed one.
    void InsertUserToDialogs(const TUserDialogEntry& dialog);
    // The position of the last entry with the visitor id, or -1.
    int GetDialogUserId(int32_t id) const;
    // Removes the entry at pos, if there is one; the caller removes the panel.
    void DeleteDialogUser(int pos);
    // Selects the dialog of the panel: the shown dialog is saved into its entry, the panel's
    // dialog is loaded into the chat page, the card and the input box.
    void Panel14Click(DialogPanel* panel);

    // New messages of a listed dialog from the update: its entry takes the received record, its
    // markup the blocks, the chat page and card too while it is shown.
    void TakeNewMessages(const TUserDialogEntry& received);
    // Each listed dialog with a panel, with the newest message time it holds.
    QList<DialogMessageTime> MessageTimes() const;

    const TUsersDialog& Dialogs() const { return DialogsList; }
    // The scroll box of the panels, where the keyboard focus goes for a reply.
    QScrollArea* List() const { return ScrollBox1; }
    // The panels in the order they were added (the list shows the newest at the top).
    const QList<DialogPanel*>& Panels() const { return panels; }
    // The panels as the list shows them, from the top.
    QList<DialogPanel*> ShownPanels() const;
    DialogPanel* SelectedPanel() const;
    // Selects the dialog below the selected one in the list (above it, backward), wrapping
    // around, as a click on its panel does.
    void SelectNeighbour(bool forward);
    // The last panel of the visitor, or null.
    DialogPanel* PanelOf(int32_t id) const;
    // The visitor id of the dialog on the chat page, if one is shown.
    std::optional<int32_t> ShownVisitor() const;
    // Takes the visitor's dialog off the console (closed, blocked, handed over): its entry and
    // panel go. Whether it was the shown dialog, which then counts as shown no more (curuser 0).
    bool DropDialog(int32_t id);

    // Blocks added to, or one block taken from, the stored markup of a dialog not on the page.
    void AddBlocksToStoredMarkup(int32_t id, const QString& blocks);
    void RemoveFromStoredMarkup(int32_t id, const QString& block);
    // The unsent text a dialog keeps while another is shown, when it has none of its own.
    void OfferUnsentText(int32_t id, const QString& text);
    // The shown dialog's card was saved: nothing of it is kept as unsaved any more.
    void CardSaved(int32_t id);

    // Dialogs with messages the operator has not seen; with shownIsRead, the dialog on the chat
    // page is being read and does not count.
    int UnreadDialogs(bool shownIsRead) const;
    // Requests not opened yet.
    int WaitingRequests() const;
    void FocusList();

Q_SIGNALS:
    void noticeRaised(const QString& text);
    void noticeHidden();
    // A dialog was loaded into the chat page, which should now be the page shown.
    void dialogShown();
    // The close mark of a panel was clicked.
    void closeClicked(DialogPanel* panel);
    // The counts of unread dialogs and waiting requests may have changed.
    void unreadChanged();

private:
    DialogPanel* NewPanel(int32_t id);
    void RemovePanel(DialogPanel* panel);
    void SaveShownDialog(TUserDialogEntry& shown);
    // Puts the kept card edits of the visitor back over what the service sent.
    void ReapplyCardEdits(TUserDialogEntry& entry) const;

    QScrollArea* ScrollBox1 = nullptr;
    TUsersDialog DialogsList;
    ChatPanel& chat;
    VisitorCardPanel& card;
    QList<DialogPanel*> panels;
    QHash<int32_t, CardEdits> unsavedCards;
};

// The colours of a dialog panel: the selected one is white, the others grey.
inline const QColor DialogPanelColour(0xEE, 0xEE, 0xEE);
inline const QColor SelectedDialogPanelColour(0xFF, 0xFF, 0xFF);
