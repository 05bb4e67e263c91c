#include "chat/FindBar.h"

#include "widgets/UiHelpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace chat {

QString FindCountText(const QString& searched, int activeMatch, int matches) {
    if (searched.isEmpty())
        return {};
    return u"%1 из %2"_s.arg(matches > 0 ? activeMatch : 0).arg(matches);
}

// The bar is a sibling of the view, not its child, so the view's geometry can be used directly to
// place it.
FindBar::FindBar(QWebEngineView* view)
    : QWidget(view->parentWidget())
    , view(view) {
    setObjectName(u"FindBar"_s);
    setAutoFillBackground(true);
    field = new QLineEdit(this);
    field->setObjectName(u"FindField"_s);
    field->setAccessibleName(u"Найти в переписке"_s);
    field->setPlaceholderText(u"Найти в переписке"_s);
    count = NewPlainLabel(this);
    count->setObjectName(u"FindCount"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(field);
    row->addWidget(count);
    setFocusProxy(field);
    hide();

    field->installEventFilter(this);
    view->installEventFilter(this);
    // textEdited reports the user's typing only; text set by code would start no search.
    connect(field, &QLineEdit::textEdited, this, [this] { Find(false); });
}

void FindBar::Open() {
    Place();
    show();
    raise();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

void FindBar::Close() {
    view->page()->findText(QString());
    count->clear();
    activeMatch = matches = 0;
    hide();
    Q_EMIT closed();
}

void FindBar::SearchAgain() {
    if (isHidden() || field->text().isEmpty())
        return;
    // Ending the last search first makes the same text a new search, not a step to the next.
    view->page()->findText(QString());
    count->clear();
    activeMatch = matches = 0;
    // The engine may start a new search after where the last one ended, even in a document
    // that has been replaced since: steps on from there come round to the first match.
    Find(false, [bar = QPointer<FindBar>(this)](const QWebEngineFindTextResult& result) {
        if (!bar)
            return;
        if (result.activeMatch() > 1)
            bar->StepOn(result.numberOfMatches() - result.activeMatch() + 1);
        else
            bar->ShowAnswer(result);
    });
}

void FindBar::StepOn(int steps) {
    if (steps == 1) {
        Find(false);
        return;
    }
    Find(false, [bar = QPointer<FindBar>(this), steps](const QWebEngineFindTextResult&) {
        if (bar)
            bar->StepOn(steps - 1);
    });
}

void FindBar::Recount() {
    if (isHidden() || field->text().isEmpty())
        return;
    // With no match so far, the new messages are searched from the top.
    if (matches == 0) {
        SearchAgain();
        return;
    }
    // New messages come after the old ones, so the current match keeps its number: a step on
    // and back counts the matches anew and comes back to it.
    Find(false, [bar = QPointer<FindBar>(this)](const QWebEngineFindTextResult&) {
        if (bar)
            bar->Find(true);
    });
}

QString FindBar::CountText() const {
    return count->text();
}

void FindBar::Find(bool backward, std::function<void(const QWebEngineFindTextResult&)> then) {
    const QString searched = field->text();
    if (searched.isEmpty()) {
        // An empty search clears the highlight.
        view->page()->findText(QString());
        count->clear();
        activeMatch = matches = 0;
        return;
    }
    const QWebEnginePage::FindFlags flags =
        backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags();
    auto answered = [bar = QPointer<FindBar>(this), searched,
                     then = std::move(then)](const QWebEngineFindTextResult& result) {
        // An answer to an earlier text is overtaken by the newer search.
        if (!bar || bar->field->text() != searched || bar->isHidden())
            return;
        // Nothing found ends a chain of steps; a search that a newer one cut short also answers
        // with nothing, and the newer one's answer follows.
        if (then && result.numberOfMatches() > 0)
            then(result);
        else
            bar->ShowAnswer(result);
    };
    view->page()->findText(searched, flags, answered);
}

void FindBar::ShowAnswer(const QWebEngineFindTextResult& result) {
    activeMatch = result.activeMatch();
    matches = result.numberOfMatches();
    count->setText(FindCountText(field->text(), activeMatch, matches));
}

void FindBar::Place() {
    adjustSize();
    const QRect page = view->geometry();
    const int width = std::min(page.width(), 280);
    // right() is the last pixel inside the view, hence the + 1: for a view at x = 0 and 800 wide,
    // 799 - 280 + 1 = 520, and the bar covers 520 to 799.
    setGeometry(page.right() - width + 1, page.top(), width, sizeHint().height());
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    // A closed bar is not moved; opening it places it afresh.
    if (watched == view && (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
        isVisible())
        Place();
    if (watched == field &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (key->key() == Qt::Key_Escape || enter) {
            // Taken here before any shortcut of the window with the same key.
            if (event->type() == QEvent::ShortcutOverride) {
                // Accepting the override makes Qt deliver the key as an ordinary press, and that
                // second pass does the step or the close.
                event->accept();
                return true;
            }
            if (enter)
                Find(key->modifiers().testFlag(Qt::ShiftModifier));
            else
                Close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace chat
