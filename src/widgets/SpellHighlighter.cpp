#include "widgets/SpellHighlighter.h"

#include "platform/SettingsStore.h"
#include "widgets/SpellWords.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

// Lines checked per turn of the event loop by the pass over the whole text, counted in
// characters so that one long line is a turn of its own.
constexpr int PassCharsPerTurn = 2000;

QTextCharFormat MisspelledFormat() {
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    format.setUnderlineColor(Qt::red);
    return format;
}

} // namespace

SpellHighlighter::SpellHighlighter(QTextDocument* document,
                                   std::shared_ptr<platform::SpellDictionaries> dictionaries)
    : QSyntaxHighlighter(static_cast<QObject*>(document))
    , dictionaries(std::move(dictionaries)) {
    passTimer.setSingleShot(true);
    passTimer.setInterval(PauseMs);
    connect(&passTimer, &QTimer::timeout, this, &SpellHighlighter::StartPass);
    // Connected before the highlighter's own reformatting, so a paste is known to be large
    // before its lines are handed to highlightBlock.
    contentsWatch = connect(document, &QTextDocument::contentsChange, this,
                            &SpellHighlighter::OnContentsChange);
    // A document reports its changes only once it has a layout; one without a view gets it here.
    document->documentLayout();
    setDocument(document);
}

SpellHighlighter::~SpellHighlighter() {
    // The base class takes its underlines off the document as it goes, which the document
    // reports as a change: by then this part of the object is gone and must not hear of it.
    disconnect(contentsWatch);
}

void SpellHighlighter::OnContentsChange(int position, int removed, int added) {
    // Reformatting only marks the text changed with as many characters added as removed.
    if (!checking || inOwnPass || added == removed || added - removed <= LargeChange)
        return;
    immediateBlock = document()->findBlock(position + added).blockNumber();
    passBlock = -1;
    passTimer.start();
}

void SpellHighlighter::SetChecking(bool on) {
    if (on == checking)
        return;
    checking = on;
    passTimer.stop();
    passBlock = -1;
    if (on) {
        immediateBlock = -2; // no line at once: everything waits for the pass
        passTimer.start();
    } else {
        immediateBlock = -1;
        inOwnPass = true;
        rehighlight();
        inOwnPass = false;
    }
}

void SpellHighlighter::CheckAllNow() {
    passTimer.stop();
    immediateBlock = -1;
    passBlock = -1;
    inOwnPass = true;
    rehighlight();
    inOwnPass = false;
    Q_EMIT PassDone();
}

void SpellHighlighter::StartPass() {
    // From here on an edit checks its own line again; the pass catches up with the rest.
    immediateBlock = -1;
    passBlock = 0;
    ContinuePass();
}

void SpellHighlighter::ContinuePass() {
    if (passBlock < 0)
        return;
    // Kept as a line number: the text may have changed since the last turn.
    QTextBlock block = document()->findBlockByNumber(passBlock);
    int chars = 0;
    inOwnPass = true;
    while (block.isValid() && chars < PassCharsPerTurn) {
        chars += block.length();
        rehighlightBlock(block);
        block = block.next();
    }
    inOwnPass = false;
    if (block.isValid()) {
        passBlock = block.blockNumber();
        QTimer::singleShot(0, this, [this] { ContinuePass(); });
        return;
    }
    passBlock = -1;
    Q_EMIT PassDone();
}

void SpellHighlighter::highlightBlock(const QString& text) {
    if (!checking)
        return;
    // While a large change waits for the pass, its other lines are left to the pass.
    if (immediateBlock != -1 && currentBlock().blockNumber() != immediateBlock)
        return;
    const QTextCharFormat misspelled = MisspelledFormat();
    for (const SpellWord& word : WordsToCheck(text)) {
        if (!dictionaries->IsCorrect(word.language, text.mid(word.start, word.length)))
            setFormat(word.start, word.length, misspelled);
    }
}

void AddSpellingActions(QMenu* menu, QPlainTextEdit* edit, SpellHighlighter* highlighter,
                        const QPoint& position) {
    QAction* first = menu->actions().value(0);
    auto insert = [&](QAction* action) { menu->insertAction(first, action); };
    if (highlighter->Checking()) {
        QTextCursor cursor = edit->cursorForPosition(position);
        const QTextBlock block = cursor.block();
        const std::vector<SpellWord> words = WordsToCheck(block.text());
        const SpellWord* word = WordAt(words, cursor.positionInBlock());
        const QString text = word ? block.text().mid(word->start, word->length) : QString();
        platform::SpellDictionaries& dictionaries = highlighter->Dictionaries();
        if (word && !dictionaries.IsCorrect(word->language, text)) {
            const int from = block.position() + word->start;
            const int length = word->length;
            QPointer<QPlainTextEdit> box(edit);
            for (const QString& suggestion : dictionaries.Suggestions(word->language, text, 5)) {
                auto* action = new QAction(suggestion, menu);
                QObject::connect(action, &QAction::triggered, edit,
                                 [box, from, length, suggestion] {
                                     QTextCursor replace(box->document());
                                     replace.setPosition(from);
                                     replace.setPosition(from + length, QTextCursor::KeepAnchor);
                                     replace.insertText(suggestion);
                                 });
                insert(action);
            }
            auto* add = new QAction(u"Добавить в словарь"_s, menu);
            QPointer<SpellHighlighter> checker(highlighter);
            QObject::connect(add, &QAction::triggered, edit, [checker, text] {
                if (!checker)
                    return;
                if (!checker->Dictionaries().AddToPersonal(text))
                    qWarning("The personal word list cannot be written");
                checker->CheckAllNow();
            });
            insert(add);
        }
    }
    auto* toggle = new QAction(u"Проверять орфографию"_s, menu);
    toggle->setCheckable(true);
    toggle->setChecked(highlighter->Checking());
    QPointer<SpellHighlighter> checker(highlighter);
    QObject::connect(toggle, &QAction::toggled, edit, [checker](bool on) {
        platform::WriteSpellChecking(on);
        if (checker)
            checker->SetChecking(on);
    });
    insert(toggle);
    if (first)
        menu->insertSeparator(first);
}

SpellHighlighter* AttachSpelling(QPlainTextEdit* edit,
                                 std::shared_ptr<platform::SpellDictionaries> dictionaries) {
    auto* highlighter = new SpellHighlighter(edit->document(), std::move(dictionaries));
    highlighter->SetChecking(platform::ReadSpellChecking());
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QWidget::customContextMenuRequested, highlighter,
                     [edit, highlighter](const QPoint& at) {
                         QMenu* menu = edit->createStandardContextMenu(at);
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         AddSpellingActions(menu, edit, highlighter, at);
                         menu->popup(edit->viewport()->mapToGlobal(at));
                     });
    return highlighter;
}
