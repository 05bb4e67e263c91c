/*
 * Turns text typed after an opening "/" into a pop-up list of matching phrases. Each text change
 * asks for the phrases afresh, matches them and refills, shows or hides the list. While it is
 * open, an event filter on the input box takes the keys that move through it, choose from it or
 * dismiss it. Each row carries its phrase's index in the full list, and that index is what a
 * choice hands to the callback.
 */
#include "widgets/PhraseCompletion.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

using namespace Qt::StringLiterals;

// "/he" gives "he", and "/" alone gives an empty query, which is not the same as no query: it
// opens the list with every phrase that is not blank.
std::optional<QString> PhraseQuery(const QString& input) {
    if (!input.startsWith(u'/') || input.contains(u'\n') ||
        input.contains(QChar::ParagraphSeparator))
        return std::nullopt;
    return input.mid(1);
}

// For "he" in {"Say hello", "Hello", "Hello"} the result is {1, 0}: index 1 starts with the query,
// 0 only contains it, and 2 repeats 1. Repeats are compared exactly, so "Hi" and "hi" both stay.
QList<int> MatchingPhrases(const QStringList& phrases, const QString& query) {
    QList<int> starting, containing;
    for (int index = 0; index < phrases.size(); ++index) {
        const QString& phrase = phrases.at(index);
        if (phrase.trimmed().isEmpty() || phrases.indexOf(phrase) != index)
            continue;
        if (phrase.startsWith(query, Qt::CaseInsensitive))
            starting.append(index);
        else if (phrase.contains(query, Qt::CaseInsensitive))
            containing.append(index);
    }
    return starting + containing;
}

PhraseCompleter::PhraseCompleter(QPlainTextEdit* input, std::function<QStringList()> phrases,
                                 std::function<void(int)> choose)
    : QObject(input)
    , input(input)
    , list(new QListWidget(input))
    , phrases(std::move(phrases))
    , choose(std::move(choose)) {
    list->setObjectName(u"PhraseList"_s);
    // A window of its own that never takes the focus from the input box.
    list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    list->setAttribute(Qt::WA_ShowWithoutActivating);
    list->setFocusPolicy(Qt::NoFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    list->hide();
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Choose(list->row(item)); });
    connect(input, &QPlainTextEdit::textChanged, this, &PhraseCompleter::Update);
    input->installEventFilter(this);
}

bool PhraseCompleter::IsOpen() const {
    return list->isVisible();
}

QStringList PhraseCompleter::Shown() const {
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown.append(list->item(row)->text());
    // Closing only hides the list and leaves its rows in place, so rows of a closed list must not
    // be reported.
    return IsOpen() ? shown : QStringList();
}

void PhraseCompleter::Update() {
    const QString text = input->toPlainText();
    const std::optional<QString> query = PhraseQuery(text);
    // After Esc on "/he" the list stays closed while the text is still "/he". Typing "/hel"
    // forgets the dismissal, so going back to "/he" opens the list again.
    if (!query || text == dismissedFor) {
        Close();
        return;
    }
    dismissedFor.clear();
    const QStringList all = phrases();
    const QList<int> matching = MatchingPhrases(all, *query);
    if (matching.isEmpty()) {
        Close();
        return;
    }
    list->clear();
    for (const int index : matching) {
        // One line each; the whole phrase is in the tooltip.
        const QString& phrase = all.at(index);
        auto* item = new QListWidgetItem(QString(phrase).replace(u'\n', u' '), list);
        item->setToolTip(phrase);
        // Row numbers follow the match order, not the order of the phrases, so the original index
        // travels with the item.
        item->setData(Qt::UserRole, index);
    }
    list->setCurrentRow(0);
    // At most eight rows are shown and the rest scroll: 12 matches at 20 pixels a row with a 1
    // pixel frame give a height of 162. The row height can be measured only after the items are
    // in.
    const int rows = std::min<int>(int(matching.size()), 8);
    const int rowHeight = list->sizeHintForRow(0);
    list->resize(std::max(input->width(), 200), rows * rowHeight + 2 * list->frameWidth());
    // Above the input box, which sits at the bottom of the chat tab.
    const QRect cursor = input->cursorRect();
    QPoint at = input->viewport()->mapToGlobal(cursor.topLeft());
    at.ry() -= list->height();
    at.setX(input->mapToGlobal(QPoint(0, 0)).x());
    list->move(at);
    list->show();
}

void PhraseCompleter::Close() {
    list->hide();
}

void PhraseCompleter::Choose(int row) {
    if (row < 0 || row >= list->count())
        return;
    // The index is read and the list closed before the callback runs, because the callback may
    // change the input text, which would refill the list and perhaps open it again.
    const int index = list->item(row)->data(Qt::UserRole).toInt();
    Close();
    choose(index);
}

bool PhraseCompleter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input && IsOpen()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const int row = list->currentRow();
            switch (key->key()) {
            // Enter on the keypad carries the keypad modifier, so that one is masked out and
            // counts as a bare key.
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
                // Ctrl+Enter still sends the text as typed; the list only takes the bare keys.
                if (key->modifiers() & ~Qt::KeypadModifier)
                    break;
                Choose(row);
                return true;
            case Qt::Key_Escape:
                dismissedFor = input->toPlainText();
                Close();
                return true;
            case Qt::Key_Down:
                // The selection stops at the last row rather than wrapping round, and the key is
                // swallowed so that the text cursor stays put.
                list->setCurrentRow(std::min(row + 1, list->count() - 1));
                return true;
            case Qt::Key_Up:
                list->setCurrentRow(std::max(row - 1, 0));
                return true;
            default:
                break;
            }
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            // The list is a window of its own, so it has to be closed when the input loses the
            // focus or is hidden. The event itself still reaches the input box.
            Close();
        }
    }
    return QObject::eventFilter(watched, event);
}
