#include "pages/VisitorRowsView.h"

#include "pages/VisitorRowsModel.h"
#include "widgets/UiHelpers.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int TextTop = 8;
constexpr int PictureSide = 32;
constexpr int ColumnGap = 4;

const QColor& TextColour() {
    static const QColor colour(0x5B, 0x5F, 0x70);
    return colour;
}

const QFont& RowFont() {
    static const QFont font = PixelFont(u"Arial"_s, 12);
    return font;
}

// A label in its column, from left over width: text longer than the column ends in an ellipsis
// and never runs into the next column or past the row's end.
void PaintText(QPainter& painter, const QRect& row, int left, int width, Qt::Alignment alignment,
               const QString& text) {
    // The box also stops at the row's end: in a row 700 wide a label at 655 with width 109 gets
    // 45, and one at 768 gets 0 rather than a negative width.
    const QRect box(row.left() + left, row.top() + TextTop,
                    std::max(0, std::min(width, row.right() + 1 - (row.left() + left))),
                    painter.fontMetrics().height());
    // The metrics follow the painter's current font, so the caller sets it first.
    const QString fitted = painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, alignment | Qt::AlignTop | Qt::TextSingleLine, fitted);
}

// An image box of 32 x 32 drawing its picture unscaled from its top-left corner.
void PaintPicture(QPainter& painter, const QRect& row, int left, int top, const QPixmap& picture) {
    if (picture.isNull())
        return;
    const QRect box(row.left() + left, row.top() + top, PictureSide, PictureSide);
    painter.save();
    // A larger picture is cut at the box; intersecting keeps the clip the caller has already set.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawPixmap(box.topLeft(), picture);
    painter.restore();
}

// Where each column's cell begins and ends, as PaintRow paints them: a cell reaches to where
// the next one begins, the last one to the row's end.
std::pair<int, int> ColumnSpan(VisitorColumn column) {
    // One left edge per VisitorColumn, in its order. These match the offsets in PaintRow, except
    // that the name's cell starts at 0 though its text starts at 14; if one side moves alone, a
    // changed cell is repainted in the wrong place.
    static constexpr int Lefts[VisitorColumns] = {0, 222, 300, 490, 615, 655, 768, 799, 832};
    const int at = int(column);
    // View, column 2, gives 300 to 490; Visits has no successor and gets a bound that RepaintCells
    // cuts to the width.
    return {Lefts[at], at + 1 < VisitorColumns ? Lefts[at + 1] : QWIDGETSIZE_MAX};
}

} // namespace

const QPixmap& VisitorStatePictures::Of(VisitorState state) const {
    switch (state) {
    case VisitorState::InChat:
        return inDialog;
    case VisitorState::NewVisitor:
        return visitor;
    case VisitorState::DialogRequest:
        return dialogRequest;
    case VisitorState::Missed:
        break;
    }
    return missed;
}

namespace {

// One visitor row for screen readers: a list item named by the row's accessible text, whose
// press action is a click on the row.
class VisitorRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    VisitorRowAccessible(VisitorRowsView* view, int row)
        : view(view)
        , row(row) {}

    // The members that read the row ask this first, since the view may be gone or the model may
    // have shrunk.
    bool isValid() const override { return view && row < view->Model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view ? view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return view->Model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect shown(0, row * VisitorRowsView::RowHeight, view->width(),
                          VisitorRowsView::RowHeight);
        return QRect(view->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        state.selectable = true;
        // The current row stays selected when the view loses the focus, but is focused only while
        // the view has it.
        state.focused = isValid() && view->hasFocus() && view->CurrentRow() == row;
        state.selected = isValid() && view->CurrentRow() == row;
        state.invisible = !isValid() || !view->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action base is a second subobject at its own address, and the
        // caller gets a bare void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid())
            view->ClickRow(row);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<VisitorRowsView> view;
    // A position, not a visitor: after a removal the item describes whichever row has moved there.
    int row;
};

// The rows as a list whose items are the rows; an item stays registered for its position.
class VisitorRowsAccessible : public QAccessibleWidget {
public:
    explicit VisitorRowsAccessible(VisitorRowsView* view)
        : QAccessibleWidget(view, QAccessible::List) {}

    int childCount() const override { return Rows()->Model()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto known = items.constFind(index);
        if (known != items.cend()) {
            // The registry may have dropped the item; then a new one is made and its id replaces
            // the old entry.
            if (QAccessibleInterface* item = QAccessible::accessibleInterface(*known))
                return item;
        }
        auto* item = new VisitorRowAccessible(Rows(), index);
        // Registering hands the item to Qt's accessibility cache, which owns it from then on.
        items.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto item = items.cbegin(); item != items.cend(); ++item) {
            // Items outlive a shrinking list: with 5 rows left, the item made for row 7 is still
            // found but answers -1.
            if (QAccessible::accessibleInterface(item.value()) == child)
                return item.key() < childCount() ? item.key() : -1;
        }
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const int current = Rows()->CurrentRow();
        return Rows()->hasFocus() && current >= 0 ? child(current) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int row = Rows()->RowAt(Rows()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 ? child(row) : nullptr;
    }

private:
    VisitorRowsView* Rows() const { return static_cast<VisitorRowsView*>(widget()); }
    mutable QHash<int, QAccessible::Id> items;
};

QAccessibleInterface* VisitorRowsFactory(const QString& className, QObject* object) {
    // Qt offers the class names of an object in turn; a null answer leaves the others to other
    // factories. The string must equal the class name, or the rows get a plain widget's interface.
    if (className != u"VisitorRowsView"_s || !object->isWidgetType())
        return nullptr;
    return new VisitorRowsAccessible(static_cast<VisitorRowsView*>(object));
}

} // namespace

VisitorRowsView::VisitorRowsView(const VisitorRowsModel* model, VisitorStatePictures pictures,
                                 QWidget* parent)
    : QWidget(parent)
    , model(model)
    , pictures(std::move(pictures)) {
    setObjectName(u"ScrollBox4Rows"_s);
    // Tab reaches the rows, while a mouse click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    // A function static, so the factory is installed once however many views are made.
    static const bool accessible = [] {
        QAccessible::installFactory(VisitorRowsFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(u"Посетители"_s);
    SetPanelColour(this, QColor(0xFF, 0xFF, 0xFF));
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) {
                RowsChanged();
                RepaintRows(first, this->model->rowCount() - 1);
            });
    // The rows below the removed ones move up.
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                // A remembered position may now belong to another visitor, so a press under way is
                // dropped.
                pressedRow = -1;
                RowsChanged();
                // This reaches the last row of the old list: removing 3 to 4 of 10 leaves 8, and 8
                // + 1 = 9. The vacated bands at the bottom are thus repainted too.
                RepaintRows(first, this->model->rowCount() + (last - first));
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        pressedRow = -1;
        RowsChanged();
        update();
    });
    connect(
        model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
               const QList<int>& roles) { RepaintCells(topLeft.row(), bottomRight.row(), roles); });
}

int VisitorRowsView::RowAt(const QPoint& point) const {
    // A negative y is refused before the division, which would round -1 to row 0.
    if (point.y() < 0 || point.x() < 0 || point.x() >= width())
        return -1;
    const int row = point.y() / RowHeight;
    return row < model->rowCount() ? row : -1;
}

void VisitorRowsView::PaintRow(QPainter& painter, const QRect& rect, const VisitorRow& row,
                               const VisitorStatePictures& pictures, const QRegion& exposed) {
    painter.fillRect(rect, VisitorRowsModel::Colour(row.grey));
    // The raised one-pixel bevel: light above and left, shadow below and right.
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());

    painter.setFont(RowFont());
    painter.setPen(TextColour());
    // Each cell paints within its column's span; one the region misses would be clipped away.
    const auto shown = [&rect, &exposed](VisitorColumn column) {
        const auto [left, right] = ColumnSpan(column);
        return exposed.intersects(QRect(rect.left() + left, rect.top(),
                                        std::min(right, rect.width()) - left, rect.height()));
    };
    // The labels sized to their text end where the next column starts.
    if (shown(VisitorColumn::Name))
        PaintText(painter, rect, 14, 222 - 14 - ColumnGap, Qt::AlignLeft, row.name);
    if (shown(VisitorColumn::State))
        PaintPicture(painter, rect, 222, 6, pictures.Of(row.state));
    if (shown(VisitorColumn::View))
        PaintText(painter, rect, 300, 185, Qt::AlignLeft, row.view);
    if (shown(VisitorColumn::OnSiteTime))
        PaintText(painter, rect, 490, 615 - 490 - ColumnGap, Qt::AlignLeft, row.onsitetime);
    if (shown(VisitorColumn::Picture))
        PaintPicture(painter, rect, 615, 0, row.operatorPicture);
    if (shown(VisitorColumn::Operator))
        PaintText(painter, rect, 655, 768 - 655 - ColumnGap, Qt::AlignLeft, row.opname);
    if (shown(VisitorColumn::Dialogs))
        PaintText(painter, rect, 768, 25, Qt::AlignHCenter, row.dialogscnt);
    if (shown(VisitorColumn::PageViews))
        PaintText(painter, rect, 799, 25, Qt::AlignHCenter, row.pageviews);
    if (shown(VisitorColumn::Visits))
        PaintText(painter, rect, 832, 25, Qt::AlignHCenter, row.visits);
}

void VisitorRowsView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    const int first = std::max(0, exposed.top() / RowHeight);
    const int last = std::min(model->rowCount() - 1, exposed.bottom() / RowHeight);
    for (int row = first; row <= last; ++row) {
        const QRect rect(0, row * RowHeight, width(), RowHeight);
        painter.save();
        painter.setClipRect(rect);
        PaintRow(painter, rect, model->At(row), pictures, event->region());
        painter.restore();
    }
    if (hasFocus() && currentRow >= first && currentRow <= last)
        PaintFocusFrame(
            painter, this,
            QRect(0, currentRow * RowHeight, width(), RowHeight).adjusted(1, 1, -1, -1));
}

void VisitorRowsView::SetCurrentRow(int row) {
    // std::clamp needs its lower bound not above the upper, so an empty model is handled apart and
    // gives -1.
    row = model->rowCount() > 0 ? std::clamp(row, 0, model->rowCount() - 1) : -1;
    if (row == currentRow)
        return;
    RepaintRows(currentRow, currentRow);
    currentRow = row;
    RepaintRows(currentRow, currentRow);
    if (currentRow < 0)
        return;
    // The scroll box around the rows brings the current one into sight.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* box = qobject_cast<QScrollArea*>(up)) {
            // The point is the row's centre and the margin half a row, so the full height comes
            // into view.
            box->ensureVisible(width() / 2, currentRow * RowHeight + RowHeight / 2, 0,
                               RowHeight / 2);
            break;
        }
    }
    if (QAccessible::isActive() && hasFocus()) {
        QAccessibleEvent moved(this, QAccessible::Focus);
        moved.setChild(currentRow);
        QAccessible::updateAccessibility(&moved);
    }
}

void VisitorRowsView::ClickRow(int row) {
    // The range test also covers currentRow = -1, as when a press key comes with no rows.
    if (row >= 0 && row < model->rowCount())
        Q_EMIT rowClicked(model->At(row).id);
}

void VisitorRowsView::keyPressEvent(QKeyEvent* event) {
    if (IsPressKey(event)) {
        event->accept();
        ClickRow(currentRow);
        return;
    }
    // The visible region is the part the scroll box shows; at least 1, so that a page key moves
    // even when less than a row is visible.
    const int page = std::max(1, visibleRegion().boundingRect().height() / RowHeight);
    // With a modifier held the key counts as 0 and falls to the default, so Shift+Down is left to
    // QWidget.
    switch (event->modifiers() == Qt::NoModifier ? event->key() : 0) {
    case Qt::Key_Up:
        SetCurrentRow(currentRow - 1);
        break;
    case Qt::Key_Down:
        SetCurrentRow(currentRow + 1);
        break;
    case Qt::Key_PageUp:
        SetCurrentRow(currentRow - page);
        break;
    case Qt::Key_PageDown:
        SetCurrentRow(currentRow + page);
        break;
    case Qt::Key_Home:
        SetCurrentRow(0);
        break;
    case Qt::Key_End:
        SetCurrentRow(model->rowCount() - 1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void VisitorRowsView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The first focus picks the top row; a row chosen earlier is kept.
    if (currentRow < 0)
        SetCurrentRow(0);
    RepaintRows(currentRow, currentRow);
}

void VisitorRowsView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    RepaintRows(currentRow, currentRow);
}

void VisitorRowsView::mousePressEvent(QMouseEvent* event) {
    pressedRow = event->button() == Qt::LeftButton ? RowAt(event->position().toPoint()) : -1;
    QWidget::mousePressEvent(event);
}

void VisitorRowsView::mouseReleaseEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    // The test for row >= 0 matters: a press and a release both outside the rows would compare
    // equal as -1.
    const bool click = event->button() == Qt::LeftButton && row >= 0 && row == pressedRow;
    pressedRow = -1;
    QWidget::mouseReleaseEvent(event);
    if (click)
        Q_EMIT rowClicked(model->At(row).id);
}

void VisitorRowsView::RowsChanged() {
    setMinimumHeight(model->rowCount() * RowHeight);
    currentRow = std::min(currentRow, model->rowCount() - 1);
}

void VisitorRowsView::Repaint(const QRect& area) {
    const QWidget* box = parentWidget();
    const QRect shown = box ? QRect(mapFromParent(QPoint(0, 0)), box->size()) : rect();
    if (const QRect marked = area & shown; !marked.isEmpty())
        update(marked);
}

void VisitorRowsView::RepaintRows(int first, int last) {
    if (last < first || last < 0)
        return;
    Repaint(QRect(0, first * RowHeight, width(), (last - first + 1) * RowHeight));
}

void VisitorRowsView::RepaintCells(int first, int last, const QList<int>& roles) {
    if (roles.isEmpty()) {
        RepaintRows(first, last);
        return;
    }
    for (const int role : roles) {
        const int column = role - VisitorRowsModel::CellRole;
        if (column < 0 || column >= VisitorColumns) {
            RepaintRows(first, last);
            return;
        }
    }
    for (const int role : roles) {
        const auto [left, right] = ColumnSpan(VisitorColumn(role - VisitorRowsModel::CellRole));
        Repaint(QRect(left, first * RowHeight, std::min(right, width()) - left,
                      (last - first + 1) * RowHeight));
    }
}
