#pragma once

#include "chat/OpenDialogs.h"
#include "service/Records.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>

class ClickableLabel;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace chat {
class ChatPage;
class FindBar;
} // namespace chat

// The chat tab's conversation side: the chat page, the reply being written, the send and
// quick-phrase buttons and the visitor's typing line.
class ChatPanel : public QObject {
    Q_OBJECT

public:
    ChatPanel(QWidget* tabSheet, QObject* parent = nullptr);

    // The reply being written (Memo1): its text, its lines as the box shows them, replacing
    // it, and the focus for writing.
    QString Input() const;
    QStringList InputLines() const;
    void SetInput(const QString& text);
    void FocusInput();
    // The send button (Image2), busy while a send is on its way.
    QWidget* SendButton() const;

    // The chat page (WebBrowser1).
    void WriteChatPage();
    void ShowMarkup(const QString& markup);
    void AddBlocks(const QString& blocks);
    void RemoveUndeliveredMark(int mark);
    QString ShownMarkup() const;

    // The quick phrases' menu (PopupMenu2) at the cursor.
    void ShowPhraseMenu();

    // The typing line (Label33): cut with an ellipsis where it does not fit, also after the
    // window changed its size.
    void SetTypingLine(const QString& text);
    QString TypingLine() const { return typingLine; }

    // The operator's own phrases, after the two built-in ones; kept in the settings.
    QStringList SavedPhrases() const { return savedPhrases; }
    // Adds the input's text as a phrase (nothing for an empty or known one); false when it
    // could not be kept.
    bool SaveInputAsPhrase();
    bool ReplacePhrase(int index, const QString& phrase);
    bool RemovePhrase(int index);
    // Asks the operator for the new wording of a phrase; tests replace it.
    std::function<std::optional<QString>(const QString& phrase)> EditPhrase;

Q_SIGNALS:
    // A click on the send button, or Ctrl+Enter in the input; Enter alone makes a new line.
    void sendRequested();
    // The operator clicked the mark under a message the service did not take.
    void undeliveredMarkClicked(int mark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The menu as it opens: the built-in phrases, the saved ones and the ways to keep them.
    void FillPhraseMenu();
    bool KeepPhrases(const QStringList& phrases);

    chat::ChatPage* WebBrowser1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    ClickableLabel* Image2 = nullptr;
    ClickableLabel* Image3 = nullptr;
    QLabel* Label33 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    chat::FindBar* findBar = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QString typingLine;
    // Whether the label shows typingLine yet: each tick tells the line again.
    bool typingLineShown = false;
    QStringList savedPhrases;
};

// The visitor card beside the chat: name, phone, e-mail and comment to edit and save, the
// visit's figures, and the hand-over and block buttons. Edit1's Tag is the shown visitor's id.
class VisitorCardPanel : public QObject {
    Q_OBJECT

public:
    VisitorCardPanel(QWidget* tabSheet, QObject* parent = nullptr);

    // Shows the visitor of a dialog and makes its id the card id. With keepEdits, a name, phone,
    // e-mail or comment of the same visitor that the operator changed and has not saved keeps
    // the operator's text: new messages must not undo typing.
    void ShowVisitor(const TUserDialogEntry& visitor, bool keepEdits);
    // The page the visitor views, the time on the site, pages viewed and visits.
    void ShowVisitFigures(const QString& view, const QString& onsitetime, const QString& pageviews,
                          const QString& visits);
    // The visitor id of the card (Edit1's Tag).
    int32_t CardId() const;
    // Whether the operator changed the field since the card was filled or saved.
    bool Edited(const QWidget* field) const;
    // What the fields hold now counts as saved.
    void MarkSaved();
    // The fields the operator changed and has not saved, with their texts.
    CardEdits UnsavedEdits() const;
    // Puts changes kept from an earlier showing of the same visitor back, still unsaved.
    void RestoreEdits(const CardEdits& edits);
    // What the boxes hold, the comment's lines as the box shows them joined by line breaks.
    struct Texts {
        QString name;
        QString phone;
        QString email;
        QString comment;
    };
    Texts ShownTexts() const;
    QString CommentWithBreaks() const;

    // The controls a request keeps busy: "Сохранить" (Button2), "Блок" (Label19).
    QWidget* SaveButton() const;
    QWidget* BlockButton() const;
    // Where the picker opening from "Передать диалог" meets it: the label's top left corner.
    QPoint HandOverCorner() const;
    // The line under "Передать диалог" and "Блок" that tells of a failed handover.
    void ShowHandoverFailure(const QString& text);
    void HideHandoverFailure();

Q_SIGNALS:
    void saveClicked();
    // "Блок" or its picture.
    void blockClicked();
    // "Передать диалог" or its picture.
    void handOverClicked();

private:
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label23 = nullptr;
    ClickableLabel* Image6 = nullptr;
    ClickableLabel* Label18 = nullptr;
    ClickableLabel* Image7 = nullptr;
    ClickableLabel* Label19 = nullptr;
    QLabel* handoverLine = nullptr;
    QString FieldText(const QWidget* field) const;
    // The text each editable field was given by the card, or held when it was saved.
    QHash<const QWidget*, QString> filled;
    // Fields whose text is a kept change, whatever they were filled with.
    QSet<const QWidget*> restored;
};
