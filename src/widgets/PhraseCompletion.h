#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QListWidget;
class QPlainTextEdit;

// What the operator typed after a "/" that opens the input, or nothing when the input does not
// start with one or already runs over more than one line.
std::optional<QString> PhraseQuery(const QString& input);

// Where in `phrases` the ones that match the query are, each text once (its first place): those
// starting with the query first, then those containing it elsewhere, each group in the given
// order; case is ignored, blank phrases never match. An empty query matches every phrase.
QList<int> MatchingPhrases(const QStringList& phrases, const QString& query);

// The completion list of quick phrases under an input box: it opens when the input starts with
// "/", narrows as the operator types, and Enter or Tab (or a click) hands the place of the
// chosen phrase in the list `phrases` gave to `choose`; Esc closes it and leaves the text as typed.
// Focus stays in the input box throughout.
class PhraseCompleter : public QObject {
    Q_OBJECT
public:
    PhraseCompleter(QPlainTextEdit* input, std::function<QStringList()> phrases,
                    std::function<void(int)> choose);

    bool IsOpen() const;
    // The phrases the open list shows, in order.
    QStringList Shown() const;
    QListWidget* List() const { return list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* input;
    QListWidget* list;
    std::function<QStringList()> phrases;
    std::function<void(int)> choose;
    // Esc keeps the list closed until the text changes again.
    QString dismissedFor;

    void Update();
    void Close();
    void Choose(int row);
};
