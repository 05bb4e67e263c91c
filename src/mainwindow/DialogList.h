#pragma once

#include "service/Records.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class ChatPanel;
class ClickableLabel;
class QLabel;
class QScrollArea;
class QWidget;
class VisitorCardPanel;

// One dialog of the list: grey, or white while its dialog is on the chat page. Its labels are
// the counter, the name, the e-mail and the close mark, in that order of ownership; the Tag is
// the visitor id.
class DialogPanel : public QFrame {
    Q_OBJECT

public:
    DialogPanel(int32_t id, QWidget* parent);

    // The e-mail label: the address, or "Email" greyed while there is none.
    void SetEmail(const QString& email);

    QLabel* Counter = nullptr;
    QLabel* Name = nullptr;
    QLabel* Email = nullptr;
    ClickableLabel* CloseMark = nullptr;

    // Whether the operator has opened the dialog since it came in.
    bool Opened = false;

Q_SIGNALS:
    // A click on the panel or on its counter, name or e-mail.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceRightLabels();
};

// The open dialogs and chat requests of the left column (ScrollBox1), one panel and one entry
// of DialogsList each. The selected panel's dialog lives on the chat page, the card and the
// input box; its entry is brought up to date when another dialog is selected.
class DialogList : public QObject {
    Q_OBJECT

public:
    DialogList(QWidget* column, ChatPanel& chat, VisitorCardPanel& card, QObject* parent = nullptr);

    // Adds a dialog at the top of the list, or refreshes the listed one.
    void InsertUserToDialogs(int32_t id, const QString& newmsgcnt, const QString& name,
                             const QString& phone, const QString& email, const QString& comment,
                             const QString& ip, const QString& urlfrom, const QString& urlto,
                             const QString& view, const QString& onsitetime,
                             const QString& pageviews, const QString& visits,
                             const QString& optypemsg, const QString& innerHTML,
                             const QString& msgtime, const QString& visittime);
    // The position of the last entry with the visitor id, or -1.
    int GetDialogUserId(int32_t id) const;
    // Removes the entry at pos, if there is one; the caller removes the panel.
    void DeleteDialogUser(int pos);
    // Selects the dialog of the panel: the shown dialog is saved into its entry, the panel's
    // dialog is loaded into the chat page, the card and the input box.
    void Panel14Click(DialogPanel* panel);

    // The panels in the order they were added (the list shows the newest at the top).
    const QList<DialogPanel*>& Panels() const { return panels; }
    DialogPanel* SelectedPanel() const;
    // Takes the visitor's dialog off the console (closed, blocked, handed over): its entry and
    // panel go. Whether it was the shown dialog, which then counts as shown no more (curuser 0).
    bool DropDialog(int32_t id);

    // Dialogs with messages the operator has not seen, and requests not opened yet.
    int UnreadDialogs() const;
    int WaitingRequests() const;

    QScrollArea* ScrollBox1 = nullptr;
    TUsersDialog DialogsList;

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

    ChatPanel& chat;
    VisitorCardPanel& card;
    QList<DialogPanel*> panels;
};

// The colours of a dialog panel: the selected one is white, the others grey.
inline const QColor DialogPanelColour(0xEE, 0xEE, 0xEE);
inline const QColor SelectedDialogPanelColour(0xFF, 0xFF, 0xFF);
