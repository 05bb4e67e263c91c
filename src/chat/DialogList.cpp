/*
 * Draws the open dialogs as a column of clickable panels that mirrors the rows of the OpenDialogs
 * model. The list keeps one panel per row in row order, while the layout stacks them the other way
 * round, newest on top. Inserted, removed and changed rows arrive through the model's signals, and
 * the panels are created, dropped or refilled from the model's roles. Clicks travel the other way:
 * a panel reports a click or a press on its close mark, and the list passes it on as a signal with
 * the panel, leaving the model itself unchanged.
 */
#include "chat/DialogList.h"

#include "service/VisitorText.h"
#include "widgets/UiHelpers.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int PanelHeight = 41;
constexpr int RightLabelWidth = 15;

} // namespace

// Steps through positions in a ring, so the last is followed by the first. Going back adds count -
// 1 rather than subtracting 1, because % of a negative number is negative in C++: with 3
// positions, back from 0 gives (0 + 2) % 3 = 2. A current position out of range starts at the near
// end for the direction, and an empty list gives -1.
int NeighbourPosition(int count, int current, bool forward) {
    if (count <= 0)
        return -1;
    if (current < 0 || current >= count)
        return forward ? 0 : count - 1;
    return (current + (forward ? 1 : count - 1)) % count;
}

DialogPanel::DialogPanel(int32_t id, QWidget* parent)
    : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFixedHeight(PanelHeight);
    SetTag(this, id);
    SetPanelColour(this, DialogPanelColour);
    // Tab reaches the panel; a click selects the dialog and sends the focus to the input.
    setFocusPolicy(Qt::TabFocus);
    ExposeAsPressable(this, QAccessible::ListItem);

    // Owned in the order counter, name, e-mail, close mark.
    counter = NewPlainLabel(this);
    counter->setObjectName(u"counter"_s);
    counter->setFont(PixelFont(u"Arial"_s, 12, true));
    SetFontColour(counter, QColor(0xFF, 0x00, 0x00));
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    name = NewPlainLabel(this);
    name->setObjectName(u"name"_s);
    name->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(name, QColor(0x5B, 0x5F, 0x6F));
    name->move(8, 6);

    email = NewPlainLabel(this);
    email->setObjectName(u"email"_s);
    email->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(email, QColor(0x5B, 0x5F, 0x6F));
    email->move(7, 23);

    closeMark = new ClickableLabel(this);
    closeMark->setObjectName(u"closeMark"_s);
    closeMark->setText(u"x"_s);
    closeMark->setAlignment(Qt::AlignCenter);

    // The panel itself takes the clicks on these labels, so that a click selects once; the
    // close mark keeps its clicks to itself.
    for (QLabel* label : {counter, name, email})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    PlaceRightLabels();
}

// shownCurrent remembers the colour last applied, so a refresh that changes nothing leaves the
// palette alone.
void DialogPanel::ShowCurrent(bool current) {
    if (current == shownCurrent)
        return;
    shownCurrent = current;
    SetPanelColour(this, current ? SelectedDialogPanelColour : DialogPanelColour);
}

// The mark is a direct child, so its geometry and the event's position are both in the panel's
// coordinates.
bool DialogPanel::OnCloseMark(const QMouseEvent* event) const {
    return closeMark->geometry().contains(event->position().toPoint());
}

void DialogPanel::SetCounter(const QString& text) {
    counter->setText(text);
}

// A row is shown again whenever its dialog brings messages: what did not change is not laid out
// again, nor told to a screen reader as a change.
void DialogPanel::SetName(const QString& visitorName, const QString& ip) {
    // The comparison is made on the final text, so a new ip under an unchanged displayed name
    // causes no update.
    const QString shown = ShownVisitorText(NameOrIp(visitorName, ip));
    if (shownName == shown)
        return;
    shownName = shown;
    name->setText(shown);
    name->adjustSize();
    setAccessibleName(u"Диалог: "_s + name->text());
}

void DialogPanel::SetEmail(const QString& address) {
    if (shownEmail == address)
        return;
    shownEmail = address;
    // An empty address shows a greyed placeholder. The accessible description below gets the
    // address itself, so the placeholder is not read out as one.
    email->setText(address.isEmpty() ? u"Email"_s : ShownVisitorText(address));
    SetFontColour(email, address.isEmpty() ? QColor(0xA0, 0xA3, 0xAD) : QColor(0x5B, 0x5F, 0x6F));
    email->adjustSize();
    setAccessibleDescription(address);
}

// Only arms the click; mouseReleaseEvent completes it if the left button comes up inside the
// panel. Dragging off the panel before releasing therefore cancels the selection.
void DialogPanel::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton && !OnCloseMark(event);
    event->accept();
}

void DialogPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed = false;
    event->accept();
    // The handler may take this panel away: nothing of it is used after this.
    if (click)
        Q_EMIT clicked();
}

void DialogPanel::keyPressEvent(QKeyEvent* event) {
    if (IsPressKey(event)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    // Plain arrows move the focus only; selecting the dialog still takes a press key.
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // The panels stand one under the other in the list's layout.
        const QLayout* rows = parentWidget()->layout();
        const int at = rows->indexOf(this) + (event->key() == Qt::Key_Up ? -1 : 1);
        // The layout's last item is a stretch without a widget. With 3 panels, Down from position
        // 2 reaches item 3, whose null widget leaves the focus where it is, as does Up from
        // position 0.
        auto* next = at >= 0 && at < rows->count()
                         ? qobject_cast<DialogPanel*>(rows->itemAt(at)->widget())
                         : nullptr;
        if (next)
            next->setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DialogPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    PaintFocusFrame(painter, this, rect().adjusted(2, 2, -2, -2));
}

void DialogPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PlaceRightLabels();
}

void DialogPanel::PlaceRightLabels() {
    // The close mark is the rightmost label, the counter just left of it.
    closeMark->setGeometry(width() - RightLabelWidth, 0, RightLabelWidth, height());
    // For a panel 200 wide the close mark starts at 185 and the counter at 170.
    counter->setGeometry(width() - 2 * RightLabelWidth, 0, RightLabelWidth, height());
}

DialogList::DialogList(QWidget* column, const OpenDialogs& model, QObject* parent)
    : QObject(parent)
    , ScrollBox1(TakeControl<QScrollArea>(column, "ScrollBox1"))
    , model(model) {
    auto* rows = new QVBoxLayout(ScrollBox1->widget());
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The stretch stays the last item and takes the spare height, which keeps the panels together
    // at the top.
    rows->addStretch();
    // The list sits on the left column's button-face colour.
    const QColor buttonFace = ScrollBox1->palette().color(QPalette::Button);
    SetPanelColour(ScrollBox1->viewport(), buttonFace);
    SetPanelColour(ScrollBox1->widget(), buttonFace);
    ScrollBox1->setAccessibleName(u"Диалоги"_s);

    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { AddPanels(first, last); });
    // Removal is handled before the model drops the rows, insertion after it has them, since
    // AddPanels reads the new rows' data.
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { RemovePanels(first, last); });
    connect(
        &model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& from, const QModelIndex& to) { ShowRows(from.row(), to.row()); });
    // Takes in rows the model already had; for an empty model the range is 0 to -1 and nothing is
    // added.
    AddPanels(0, model.rowCount() - 1);
}

// The layout position is worked out before the panel joins panels, so size() still counts the old
// ones. With 2 panels, a new row 2 goes to position 0, the top, while a new row 0 goes to position
// 2, just above the stretch.
void DialogList::AddPanels(int first, int last) {
    for (int row = first; row <= last; ++row) {
        auto* panel = new DialogPanel(model.VisitorAt(row), ScrollBox1->widget());
        connect(panel, &DialogPanel::clicked, this, [this, panel] { Q_EMIT panelClicked(panel); });
        connect(panel->CloseMark(), &ClickableLabel::clicked, this,
                [this, panel] { Q_EMIT closeClicked(panel); });
        // The newest row is shown at the top of the list.
        static_cast<QVBoxLayout*>(ScrollBox1->widget()->layout())
            ->insertWidget(int(panels.size()) - row, panel);
        panels.insert(row, panel);
    }
    ShowRows(first, last);
}

void DialogList::RemovePanels(int first, int last) {
    // Runs from the last row down, so that taking one panel out does not shift the rows still to
    // be removed.
    for (int row = last; row >= first; --row) {
        DialogPanel* panel = panels.takeAt(row);
        panel->hide();
        // Its own click may still be on the way out.
        panel->deleteLater();
    }
}

// Bounds are clamped to the rows that have panels. The highlight is read from the model here and
// nowhere else, so a change of the current row appears only once dataChanged covers both the old
// row and the new one.
void DialogList::ShowRows(int first, int last) {
    for (int row = qMax(0, first); row <= last && row < panels.size(); ++row) {
        const QModelIndex at = model.index(row);
        DialogPanel* panel = panels.at(row);
        SetTag(panel, model.VisitorAt(row));
        panel->SetCounter(at.data(OpenDialogs::CounterRole).toString());
        panel->SetName(at.data(OpenDialogs::NameRole).toString(),
                       at.data(OpenDialogs::IpRole).toString());
        panel->SetEmail(at.data(OpenDialogs::EmailRole).toString());
        panel->ShowCurrent(row == model.CurrentRow());
    }
}

// Screen order from top to bottom, the reverse of row order: row 0 comes last.
QList<DialogPanel*> DialogList::ShownPanels() const {
    return QList<DialogPanel*>(panels.crbegin(), panels.crend());
}

DialogPanel* DialogList::SelectedPanel() const {
    // value() gives null instead of failing when the row is out of range, such as -1; PanelOf
    // relies on the same.
    return panels.value(model.CurrentRow());
}

DialogPanel* DialogList::PanelOf(int32_t id) const {
    return panels.value(model.LastRowOf(id));
}

int DialogList::RowOf(const DialogPanel* panel) const {
    // Compares pointers only, and gives -1 for a panel already taken out of the list.
    return int(panels.indexOf(panel));
}

// Forward means down the screen, wrapping at the ends. With no selected panel indexOf gives -1, so
// forward picks the top panel and back the bottom one. The choice goes out as panelClicked, the
// same path as a mouse click.
void DialogList::SelectNeighbour(bool forward) {
    const QList<DialogPanel*> shown = ShownPanels();
    const int next =
        NeighbourPosition(int(shown.size()), int(shown.indexOf(SelectedPanel())), forward);
    if (next < 0)
        return;
    ScrollBox1->ensureWidgetVisible(shown.at(next), 0, 0);
    Q_EMIT panelClicked(shown.at(next));
}

void DialogList::FocusList() {
    ScrollBox1->setFocus();
}
