#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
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
    QString CountText() const;

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Find(bool backward);
    void Place();

    QWebEngineView* view = nullptr;
    QLineEdit* field = nullptr;
    QLabel* count = nullptr;
};

} // namespace chat
