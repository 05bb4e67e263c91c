/*
 * Binds the controls of the chat tab to two objects: one runs the conversation page, the reply box
 * and the quick phrases, the other the visitor's card. Neither calls the service: clicks and
 * Ctrl+Enter leave as signals, and whoever handles them reads the texts back through the
 * accessors. The phrase menu, the "/" list and the phrase editing share one list, which is
 * replaced only after the settings store has taken the new one. The card remembers what each box
 * was last filled with, and so tells the operator's typing from the service's text. Edits are
 * restored after the card is filled, since filling a box ends its restored state.
 */
#include "chat/ChatPanel.h"

#include "chat/ChatPage.h"
#include "chat/FindBar.h"
#include "platform/SettingsStore.h"
#include "service/MessageBlocks.h"
#include "service/VisitorText.h"
#include "widgets/PhraseCompletion.h"
#include "widgets/SpellHighlighter.h"
#include "widgets/UiHelpers.h"

#include <QAccessible>
#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

ChatPanel::ChatPanel(QWidget* tabSheet, QObject* parent)
    : QObject(parent) {
    WebBrowser1 = TakeControl<chat::ChatPage>(tabSheet, "WebBrowser1");
    Memo1 = TakeControl<QPlainTextEdit>(tabSheet, "Memo1");
    Image2 = TakeControl<ClickableLabel>(tabSheet, "Image2");
    Image3 = TakeControl<ClickableLabel>(tabSheet, "Image3");
    Label33 = TakeControl<QLabel>(tabSheet, "Label33");
    PopupMenu2 = new QMenu(tabSheet);
    // The quick phrases are put into Memo1 by the chat actions.
    PopupMenu2->setObjectName(u"PopupMenu2"_s);
    N1 = AddMenuItem(PopupMenu2, u"Здравствуйте"_s, {});
    N1->setObjectName(u"N1"_s);
    N2 = AddMenuItem(PopupMenu2, u"До свидания"_s, {});
    // Read once; later changes go through KeepPhrases, which keeps this list and the stored one in
    // step.
    savedPhrases = platform::ReadSavedPhrases();
    // An empty optional means the dialog was cancelled and the phrase stays. Confirming an emptied
    // text is different: ReplacePhrase takes that as a removal.
    EditPhrase = [this](const QString& phrase) -> std::optional<QString> {
        bool ok = false;
        const QString edited = QInputDialog::getMultiLineText(Memo1->window(), ApplicationTitle,
                                                              u"Фраза:"_s, phrase, &ok);
        return ok ? std::optional<QString>(edited) : std::nullopt;
    };
    // Hooked to the menu rather than to the clicks, so the left click and the context menu request
    // both open a freshly built menu.
    connect(PopupMenu2, &QMenu::aboutToShow, this, &ChatPanel::FillPhraseMenu);
    N2->setObjectName(u"N2"_s);

    Image3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(Image3->mapToGlobal(at)); });
    // Both filters end in eventFilter: the label is watched for a change of size, the reply box
    // for Ctrl+Enter.
    Label33->installEventFilter(this);
    Memo1->installEventFilter(this);

    Memo1->setAccessibleName(u"Сообщение посетителю"_s);
    Image2->setAccessibleName(u"Отправить"_s);
    Image3->setAccessibleName(u"Быстрые фразы"_s);
    ExposeAsPressable(Image3, QAccessible::ButtonMenu);

    connect(Image2, &ClickableLabel::clicked, this, &ChatPanel::sendRequested);
    connect(Image3, &ClickableLabel::clicked, this, &ChatPanel::ShowPhraseMenu);
    // The built-in phrases replace the whole draft; nothing is inserted at the cursor.
    connect(N1, &QAction::triggered, this, [this] { SetInput(chat::Greeting); });
    connect(N2, &QAction::triggered, this, [this] { SetInput(u"До свидания!"_s); });
    // The dictionaries take a few hundred milliseconds to load: they load off the window's
    // thread, and checking starts once they are in, so the window never waits for them.
    QtConcurrent::run([] {
        return std::make_shared<platform::SpellDictionaries>();
    }).then(this, [this](std::shared_ptr<platform::SpellDictionaries> dictionaries) {
        // Passing the panel as context brings this step back to the panel's thread, the only one
        // that may touch Memo1.
        AttachSpelling(Memo1, std::move(dictionaries));
    });
    // "/" at the start of the reply lists the phrases of the menu; choosing one does what its
    // menu item does.
    new PhraseCompleter(
        Memo1,
        [this] {
            // The order here fixes the indices that the next function decodes: 0 and 1 are the
            // built-in phrases, the saved ones start at 2.
            return QStringList{ItemCaption(N1), ItemCaption(N2)} + savedPhrases;
        },
        [this](int index) {
            // Index 3, for example, picks savedPhrases.value(1), the second saved phrase. The
            // built-in ones go through their menu actions, so their texts are written in one
            // place.
            if (index == 0)
                N1->trigger();
            else if (index == 1)
                N2->trigger();
            else
                SetInput(savedPhrases.value(index - 2));
        });
    connect(WebBrowser1, &chat::ChatPage::undeliveredMarkClicked, this,
            &ChatPanel::undeliveredMarkClicked);

    // Ctrl+F anywhere on the chat tab, the reply box included, searches the conversation;
    // closing the search goes back to writing.
    findBar = new chat::FindBar(WebBrowser1);
    auto* find = new QShortcut(QKeySequence::Find, tabSheet);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, findBar, &chat::FindBar::Open);
    connect(findBar, &chat::FindBar::closed, this, &ChatPanel::FocusInput);
}

QString ChatPanel::Input() const {
    return Memo1->toPlainText();
}

QStringList ChatPanel::InputLines() const {
    return ShownLines(Memo1);
}

// setPlainText also clears the undo history, so a draft replaced here cannot be brought back with
// Ctrl+Z.
void ChatPanel::SetInput(const QString& text) {
    Memo1->setPlainText(text);
    // A draft, a greeting or a phrase is written on, not written in front of.
    Memo1->moveCursor(QTextCursor::End);
}

void ChatPanel::FocusInput() {
    Memo1->setFocus(Qt::OtherFocusReason);
}

// The send action gets this widget to show that it is busy, and the chat tab asks the same widget
// before it starts another send.
QWidget* ChatPanel::SendButton() const {
    return Image2;
}

void ChatPanel::WriteChatPage() {
    WebBrowser1->WriteChatPage();
}

void ChatPanel::ShowMarkup(const QString& markup) {
    // The callback below runs after the script that changes the body, so the search sees the new
    // conversation. If the page is still loading, the callback waits and runs once the loaded page
    // has been given its markup.
    WebBrowser1->ShowMarkup(markup);
    // An open find bar goes on searching in the conversation now shown.
    WebBrowser1->WhenIdle([bar = QPointer<chat::FindBar>(findBar)] {
        // The callback comes later from the engine, when the bar may already be destroyed; the
        // guarded pointer is null then.
        if (bar)
            bar->SearchAgain();
    });
}

void ChatPanel::AddBlocks(const QString& blocks) {
    WebBrowser1->AddBlocksToShownPage(blocks);
    // An open find bar counts the new messages in.
    WebBrowser1->WhenIdle([bar = QPointer<chat::FindBar>(findBar)] {
        if (bar)
            bar->Recount();
    });
}

void ChatPanel::RemoveUndeliveredMark(int mark) {
    WebBrowser1->RemoveUndeliveredMark(mark);
}

// Answers at once from the page's mirror, without asking the engine. What the page changes by
// itself, such as scrolling, appears here only after the page has reported it.
QString ChatPanel::ShownMarkup() const {
    return WebBrowser1->ShownMarkup();
}

void ChatPanel::ShowPhraseMenu() {
    PopupMenu2->popup(QCursor::pos());
}

void ChatPanel::FillPhraseMenu() {
    // Everything after the two built-in phrases is made anew each time the menu opens.
    const QList<QAction*> items = PopupMenu2->actions();
    // The list is a copy of the menu's actions, so taking items out of the menu does not disturb
    // the loop.
    for (QAction* item : items) {
        if (item != N1 && item != N2) {
            // The item leaves the menu at once, but is deleted only from the event loop, after any
            // handler of its own has returned.
            PopupMenu2->removeAction(item);
            item->deleteLater();
        }
    }
    if (!savedPhrases.isEmpty())
        PopupMenu2->addSeparator();
    // Each item holds its own copy of the phrase, so it does not depend on the list staying as it
    // is.
    for (const QString& phrase : std::as_const(savedPhrases))
        AddMenuItem(PopupMenu2, phrase, [this, phrase](QAction*) { Memo1->setPlainText(phrase); });
    PopupMenu2->addSeparator();
    QAction* save = AddMenuItem(PopupMenu2, u"Сохранить текст как фразу"_s,
                                [this](QAction*) { SaveInputAsPhrase(); });
    // Judged when the menu opens; SaveInputAsPhrase checks the text again.
    save->setEnabled(!Memo1->toPlainText().trimmed().isEmpty());
    if (savedPhrases.isEmpty())
        return;
    QMenu* edit = PopupMenu2->addMenu(u"Изменить фразу"_s);
    QMenu* remove = PopupMenu2->addMenu(u"Удалить фразу"_s);
    for (int index = 0; index < savedPhrases.size(); ++index) {
        const QString& phrase = savedPhrases.at(index);
        // The index stays right because the menu is rebuilt at every opening, and ReplacePhrase
        // checks its range once the dialog has closed.
        AddMenuItem(edit, phrase, [this, index](QAction*) {
            if (const std::optional<QString> edited = EditPhrase(savedPhrases.value(index)))
                ReplacePhrase(index, *edited);
        });
        AddMenuItem(remove, phrase, [this, index](QAction*) { RemovePhrase(index); });
    }
}

// A blank text or a phrase already in the list counts as success, as there is nothing to store.
// The comparison is exact and the text is kept untrimmed, so the same words with a trailing space
// make a second phrase.
bool ChatPanel::SaveInputAsPhrase() {
    const QString phrase = Memo1->toPlainText();
    if (phrase.trimmed().isEmpty() || savedPhrases.contains(phrase))
        return true;
    return KeepPhrases(savedPhrases + QStringList{phrase});
}

// Returns false for an index outside the list. A blank text removes the phrase: with A, B, C and
// index 1, two spaces leave A, C.
bool ChatPanel::ReplacePhrase(int index, const QString& phrase) {
    if (index < 0 || index >= savedPhrases.size())
        return false;
    // The change is made on a copy, so the list in use stays whole if the store refuses it.
    QStringList phrases = savedPhrases;
    if (phrase.trimmed().isEmpty())
        phrases.removeAt(index);
    else
        phrases[index] = phrase;
    return KeepPhrases(phrases);
}

bool ChatPanel::RemovePhrase(int index) {
    if (index < 0 || index >= savedPhrases.size())
        return false;
    QStringList phrases = savedPhrases;
    phrases.removeAt(index);
    return KeepPhrases(phrases);
}

// The store comes first and the list in memory second. After a failed write the operator is told
// and the menu goes on offering the old phrases.
bool ChatPanel::KeepPhrases(const QStringList& phrases) {
    if (!platform::WriteSavedPhrases(phrases)) {
        ShowServiceMessage(Memo1->window(), u"Не удалось сохранить фразы в настройках."_s);
        return false;
    }
    savedPhrases = phrases;
    return true;
}

void ChatPanel::SetTypingLine(const QString& text) {
    // The flag matters for the first call: an empty text would equal the still empty typingLine,
    // and the label would keep whatever the form had put there.
    if (typingLineShown && text == typingLine)
        return;
    // The full text is kept because the label may hold only a shortened one, from which a wider
    // label could not be filled again.
    typingLine = text;
    typingLineShown = true;
    SetElidedText(Label33, text);
}

bool ChatPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label33 && event->type() == QEvent::Resize)
        SetElidedText(Label33, typingLine);
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return is the main key, Enter the one on the keypad. Testing for the Ctrl flag alone
        // lets the keypad key through, which carries a keypad modifier as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            Q_EMIT sendRequested();
            // The key is used up here, so the reply box does not act on it too.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

VisitorCardPanel::VisitorCardPanel(QWidget* tabSheet, QObject* parent)
    : QObject(parent) {
    Edit1 = TakeControl<QLineEdit>(tabSheet, "Edit1");
    Edit2 = TakeControl<QLineEdit>(tabSheet, "Edit2");
    Edit3 = TakeControl<QLineEdit>(tabSheet, "Edit3");
    Memo2 = TakeControl<QPlainTextEdit>(tabSheet, "Memo2");
    Button2 = TakeControl<QPushButton>(tabSheet, "Button2");
    Label7 = TakeControl<QLabel>(tabSheet, "Label7");
    Label9 = TakeControl<QLabel>(tabSheet, "Label9");
    Label11 = TakeControl<QLabel>(tabSheet, "Label11");
    Label13 = TakeControl<QLabel>(tabSheet, "Label13");
    Label15 = TakeControl<QLabel>(tabSheet, "Label15");
    Label17 = TakeControl<QLabel>(tabSheet, "Label17");
    Label23 = TakeControl<QLabel>(tabSheet, "Label23");
    Image6 = TakeControl<ClickableLabel>(tabSheet, "Image6");
    Label18 = TakeControl<ClickableLabel>(tabSheet, "Label18");
    Image7 = TakeControl<ClickableLabel>(tabSheet, "Image7");
    Label19 = TakeControl<ClickableLabel>(tabSheet, "Label19");
    SetCardPlaceholders(Edit1, Edit2, Edit3, Memo2);
    Edit1->setAccessibleName(u"Имя"_s);
    Edit2->setAccessibleName(u"Телефон"_s);
    Edit3->setAccessibleName(u"Email"_s);
    Memo2->setAccessibleName(u"Комментарий"_s);
    Button2->setAccessibleName(u"Сохранить"_s);
    Label18->setAccessibleName(u"Передать диалог"_s);
    Image6->setAccessibleName(u"Передать диалог"_s);
    Label19->setAccessibleName(u"Блок"_s);
    Image7->setAccessibleName(u"Блок"_s);

    // Under "Передать диалог" and "Блок": the picker may be gone by the time a handover fails.
    handoverLine = NewPlainLabel(Label18->parentWidget());
    handoverLine->setObjectName(u"HandoverFailedLine"_s);
    SetFontColour(handoverLine, QColor(0xFF, 0x00, 0x00));
    // bottom() is the last row inside the label: with Label19 at y 100 and 20 high it is 119, so
    // the line starts at 123 and three rows stay free between them.
    handoverLine->setGeometry(Image6->x(), Label19->geometry().bottom() + 4, 200, 15);
    handoverLine->hide();

    connect(Button2, &QPushButton::clicked, this, &VisitorCardPanel::saveClicked);
    // The caption and the picture beside it act as one control, here and for the handover.
    connect(Label19, &ClickableLabel::clicked, this, &VisitorCardPanel::blockClicked);
    connect(Image7, &ClickableLabel::clicked, this, &VisitorCardPanel::blockClicked);
    connect(Label18, &ClickableLabel::clicked, this, &VisitorCardPanel::handOverClicked);
    connect(Image6, &ClickableLabel::clicked, this, &VisitorCardPanel::handOverClicked);
}

// Filled by position: the order must stay name, phone, email, comment, as the fields of Texts are
// declared.
VisitorCardPanel::Texts VisitorCardPanel::ShownTexts() const {
    return {Edit1->text(), Edit2->text(), Edit3->text(), Memo2->toPlainText()};
}

// Saving the card sends this form of the comment instead of the one in ShownTexts.
QString VisitorCardPanel::CommentWithBreaks() const {
    return MemoLinesWithBreaks(Memo2);
}

QWidget* VisitorCardPanel::SaveButton() const {
    return Button2;
}

QWidget* VisitorCardPanel::BlockButton() const {
    return Label19;
}

QPoint VisitorCardPanel::HandOverCorner() const {
    return Label18->mapToGlobal(QPoint(0, 0));
}

void VisitorCardPanel::ShowHandoverFailure(const QString& text) {
    SetElidedText(handoverLine, text);
    handoverLine->show();
}

void VisitorCardPanel::HideHandoverFailure() {
    handoverLine->hide();
}

// Fills the card from the visitor's record. With keepEdits, boxes the operator has changed are
// left alone, but only while the card stays with the same visitor. If a phone was typed for
// visitor 7, a refill for 7 renews the other boxes and keeps the phone; showing visitor 8
// overwrites all four.
void VisitorCardPanel::ShowVisitor(const TUserDialogEntry& visitor, bool keepEdits) {
    // Must be read before SetTag below, after which CardId already gives the new visitor.
    const bool sameVisitor = CardId() == visitor.id;
    const auto fill = [&](QWidget* field, const QString& text) {
        if (keepEdits && sameVisitor && Edited(field))
            return;
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setText(text);
        else
            static_cast<QPlainTextEdit*>(field)->setPlainText(MemoShownText(text));
        // Read back: the boxes normalise line breaks.
        filled.insert(field, FieldText(field));
        // The box now holds the service's text, so an edit restored earlier no longer counts.
        restored.remove(field);
    };
    // A visitor without a name is named by the address, but only as the placeholder: an
    // untouched box stays empty and saves no address as the name.
    Edit1->setPlaceholderText(visitor.ip.text().isEmpty() ? CardNamePlaceholder
                                                          : visitor.ip.text());
    fill(Edit1, visitor.name);
    // This tag is the card's only record of whom it shows; CardId reads it back.
    SetTag(Edit1, visitor.id);
    fill(Edit2, visitor.phone);
    fill(Edit3, visitor.email);
    fill(Memo2, visitor.comment);
    // Read-only: shown so that no bidi control of the visitor's can disguise it.
    Label7->setText(ShownVisitorText(visitor.ip));
    Label9->setText(ShownVisitorText(visitor.urlfrom));
    Label23->setText(ShownVisitorText(visitor.urlto));
    ShowVisitFigures(visitor.view, visitor.onsitetime, visitor.pageviews, visitor.visits);
}

// Touches none of the editable boxes, so the figures can be renewed while the operator is typing.
void VisitorCardPanel::ShowVisitFigures(const QString& view, const QString& onsitetime,
                                        const QString& pageviews, const QString& visits) {
    Label11->setText(ShownVisitorText(view));
    Label13->setText(ShownVisitorText(onsitetime));
    Label15->setText(ShownVisitorText(pageviews));
    Label17->setText(ShownVisitorText(visits));
}

int32_t VisitorCardPanel::CardId() const {
    return Tag(Edit1);
}

// A restored box counts as edited even if its text equals the last fill. A box never filled is
// compared with a null string, which equals an empty one, so an untouched empty box is not an
// edit.
bool VisitorCardPanel::Edited(const QWidget* field) const {
    return restored.contains(field) || FieldText(field) != filled.value(field);
}

// A field left unset was not changed, while a set but empty one was cleared by the operator.
// RestoreEdits relies on this difference to clear a box again.
CardEdits VisitorCardPanel::UnsavedEdits() const {
    CardEdits edits;
    if (Edited(Edit1))
        edits.name = Edit1->text();
    if (Edited(Edit2))
        edits.phone = Edit2->text();
    if (Edited(Edit3))
        edits.email = Edit3->text();
    if (Edited(Memo2))
        edits.comment = Memo2->toPlainText();
    return edits;
}

// Puts kept edits back over the service's texts. What the boxes were filled with is left as it is,
// and the mark in restored protects these texts from a later refill that keeps edits.
void VisitorCardPanel::RestoreEdits(const CardEdits& edits) {
    const auto restore = [this](QWidget* field, const std::optional<QString>& text) {
        if (!text)
            return;
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setText(*text);
        else
            static_cast<QPlainTextEdit*>(field)->setPlainText(*text);
        restored.insert(field);
    };
    restore(Edit1, edits.name);
    restore(Edit2, edits.phone);
    restore(Edit3, edits.email);
    restore(Memo2, edits.comment);
}

// Makes the texts now in the boxes the new basis for comparison, so nothing counts as edited until
// the next change. The boxes themselves are not rewritten, which leaves the cursor in place.
void VisitorCardPanel::MarkSaved() {
    for (const QWidget* field : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2),
                                 static_cast<QWidget*>(Edit3), static_cast<QWidget*>(Memo2)})
        filled.insert(field, FieldText(field));
    restored.clear();
}

// Whatever is not a line edit is cast unchecked to the multi-line box, so only the card's four
// boxes may be passed in.
QString VisitorCardPanel::FieldText(const QWidget* field) const {
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    return static_cast<const QPlainTextEdit*>(field)->toPlainText();
}
