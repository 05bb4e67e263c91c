#pragma once

#include "platform/SpellDictionary.h"

#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>

#include <memory>

class QMenu;
class QPlainTextEdit;
class QPoint;

// Underlines misspelled words of a document with a red wavy line. An edit is checked at once
// only in the line it changed; a large change (a paste) leaves the other lines to a pass over
// the whole text after a pause, done a few lines per turn of the event loop, so typing never
// waits on the dictionaries.
class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // A change adding more characters than this is checked after the pause, bar its last line.
    static constexpr int LargeChange = 64;
    // How long after the last large change the whole text is checked.
    static constexpr int PauseMs = 400;

    SpellHighlighter(QTextDocument* document,
                     std::shared_ptr<platform::SpellDictionaries> dictionaries);
    ~SpellHighlighter() override;

    bool Checking() const { return checking; }
    // Switches checking on (the whole text is checked after the pause) or off (at once).
    void SetChecking(bool on);
    platform::SpellDictionaries& Dictionaries() const { return *dictionaries; }
    // Whether a pass over the whole text is still to come or under way.
    bool PassPending() const { return passTimer.isActive() || passBlock >= 0; }
    // Checks the whole text now, without waiting for the pause (the pass done in one go).
    void CheckAllNow();

Q_SIGNALS:
    // The pass over the whole text has come to the end.
    void PassDone();

protected:
    void highlightBlock(const QString& text) override;

private:
    std::shared_ptr<platform::SpellDictionaries> dictionaries;
    QMetaObject::Connection contentsWatch;
    bool checking = true;
    bool inOwnPass = false;
    // While a large change waits for the pass, only this line is checked at once.
    int immediateBlock = -1;
    QTimer passTimer;
    // The line the pass goes on from; -1 when no pass is under way.
    int passBlock = -1;

    void OnContentsChange(int position, int removed, int added);
    void StartPass();
    void ContinuePass();
};

// Puts the spelling part of a reply box's context menu at the top of `menu`: up to five
// suggestions for the misspelled word at `position` (replacing it), "Добавить в словарь", and
// the checkable "Проверять орфографию" whose state is kept in the settings.
void AddSpellingActions(QMenu* menu, QPlainTextEdit* edit, SpellHighlighter* highlighter,
                        const QPoint& position);

// Gives the reply box spell checking: the highlighter (on as the settings say) and the context
// menu with the spelling actions. Owned by the box.
SpellHighlighter* AttachSpelling(QPlainTextEdit* edit,
                                 std::shared_ptr<platform::SpellDictionaries> dictionaries);
