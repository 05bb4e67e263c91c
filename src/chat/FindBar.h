#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QWebEngineFindTextResult;
class QWebEngineView;

namespace chat {

// What the find bar shows for a search: "3 из 7", "0 из 0" when nothing matches, nothing while
// the field is empty.
QString FindCountText(const QString& searched, int activeMatch, int matches);

// The find bar over a web view: it highlights the matches as the text is typed; Enter and
// Shift+Enter go to the next and previous match, Esc closes the bar and clears the highlight.
class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QWebEngineView* view);

    // Shows the bar over the view with the field's text selected, for typing a new one.
    void Open();
    void Close();
    // Searches the open bar's text again from the top, for a page that now shows another
    // conversation.
    void SearchAgain();
    // Counts the matches of the open bar's text again, for a conversation that has grown,
    // keeping the current match.
    void Recount();
    QString CountText() const;

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Searches for the field's text; the answer shows in the count, or goes to then instead.
    void Find(bool backward, std::function<void(const QWebEngineFindTextResult&)> then = {});
    // Goes steps matches on, showing the count at the last.
    void StepOn(int steps);
    void ShowAnswer(const QWebEngineFindTextResult& result);
    void Place();

    QWebEngineView* view = nullptr;
    QLineEdit* field = nullptr;
    QLabel* count = nullptr;
    // What the count shows: the current match and the number of matches.
    int activeMatch = 0;
    int matches = 0;
};

} // namespace chat
