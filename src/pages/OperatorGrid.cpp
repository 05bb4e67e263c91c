/*
 * Draws a list model's rows as a grid of operator cards and lets the keyboard move among them. The
 * grid keeps no records: it takes the row count from the model, works out each card's place from
 * its row number and the client width, and hands the cards in the dirty area to the delegate. The
 * widget's size depends on the row count and the width, so a change of either goes through FitRows
 * before the repaint. The current card is a row number too, and its frame is drawn only while the
 * grid has the focus.
 */
#include "pages/OperatorGrid.h"

#include "pages/LiveLists.h"
#include "pages/OperatorCards.h"
#include "pages/PictureService.h"
#include "widgets/UiHelpers.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionViewItem>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int PictureSide = 32;
const QPoint NamePosition(38, 2);
const QPoint StatusPosition(38, 15);

} // namespace

OperatorCardDelegate::OperatorCardDelegate(PictureService& pictures, QObject* parent)
    : QAbstractItemDelegate(parent)
    , pictures(pictures)
    , nameFont(PixelFont(u"Arial"_s, 12))
    , statusFont(PixelFont(u"Arial"_s, 12, true)) {}

void OperatorCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto op = index.data(OperatorsModel::RecordRole).value<TOperator>();
    const QRect card = option.rect;
    painter->save();
    // IntersectClip narrows a clip already set instead of replacing it, and the restore at the end
    // gives it back, so one card's drawing cannot reach the next.
    painter->setClipRect(card, Qt::IntersectClip);
    painter->fillRect(card, QColor(0xFF, 0xFF, 0xFF));

    // Painting only reads the cache: the rebuilds ask for what is missing, so a name whose
    // download failed is asked for once a tick, not at every paint. A picture on its way is
    // painted when it arrives.
    if (!op.jpgname.isEmpty() && pictures.Cached(op.jpgname)) {
        const QPixmap picture = pictures.Picture(op.jpgname);
        // The part taken is never larger than the picture, so a small one is not stretched: a 100
        // x 20 picture is drawn as its left 32 x 20 pixels.
        const QRect shown = QRect(0, 0, PictureSide, PictureSide).intersected(picture.rect());
        painter->drawPixmap(card.topLeft(), picture, shown);
    }

    // TextSingleLine turns line breaks into spaces, so a name that holds one does not run down
    // into the status.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    painter->setFont(nameFont);
    painter->setPen(QColor(0x51, 0x55, 0x67));
    painter->drawText(QRect(card.topLeft() + NamePosition, card.bottomRight()), flags, op.name);
    painter->setFont(statusFont);
    painter->setPen(OperatorStatusColour(op.status));
    painter->drawText(QRect(card.topLeft() + StatusPosition, card.bottomRight()), flags, op.status);
    painter->restore();
}

QSize OperatorCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {OperatorCardWidth, OperatorCardHeight};
}

OperatorGrid::OperatorGrid(QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"Операторы"_s);
}

void OperatorGrid::SetModel(QAbstractItemModel* latest) {
    // relayOut is a lambda and can be disconnected only through its stored connection. Left
    // connected, an earlier model would go on laying out the grid.
    for (const QMetaObject::Connection& connection : std::as_const(modelConnections))
        disconnect(connection);
    modelConnections.clear();
    model = latest;
    if (model) {
        const auto relayOut = [this] {
            FitRows();
            // With the current card at 7 and 5 rows left, it becomes 4; with no rows left it
            // becomes -1, which means no card.
            currentCard = std::min(currentCard, model->rowCount() - 1);
            update();
        };
        // Rows that come or go move every card after them.
        modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, relayOut),
            connect(model, &QAbstractItemModel::rowsRemoved, this, relayOut),
            connect(model, &QAbstractItemModel::rowsMoved, this, relayOut),
            connect(model, &QAbstractItemModel::modelReset, this, relayOut),
            connect(model, &QAbstractItemModel::layoutChanged, this, relayOut),
            connect(model, &QAbstractItemModel::dataChanged, this, &OperatorGrid::RowsChanged),
        };
    }
    FitRows();
    update();
}

void OperatorGrid::SetDelegate(QAbstractItemDelegate* latest) {
    delegate = latest;
    update();
}

void OperatorGrid::SetClientWidth(int width) {
    // FitRows resizes the grid, which can show or hide a scroll bar and so change the viewport's
    // width again. Stopping at an equal width ends that round.
    if (width == clientWidth)
        return;
    clientWidth = width;
    FitRows();
    update();
}

QRect OperatorGrid::CardRect(int row) const {
    return {OperatorCardCell(row, clientWidth), QSize(OperatorCardWidth, OperatorCardHeight)};
}

void OperatorGrid::UpdateCard(int row) {
    update(CardRect(row));
}

void OperatorGrid::paintEvent(QPaintEvent* event) {
    if (!model || !delegate)
        return;
    const int count = model->rowCount();
    const int columns = OperatorGridColumns(clientWidth);
    const QRect dirty = event->rect();
    // Only the rows of cells that meet the part to be drawn.
    const int firstRow = std::max(0, (dirty.top() - OperatorGridMargin) / OperatorCellHeight);
    const int lastRow = std::max(0, (dirty.bottom() - OperatorGridMargin) / OperatorCellHeight);
    QPainter painter(this);
    QStyleOptionViewItem option;
    option.initFrom(this);
    // Rows of cells become model rows here. With cells 50 high, a dirty part from 120 to 170 below
    // the margin gives firstRow 2 and lastRow 3; with 3 columns those are model rows 6 to 11, cut
    // off at count.
    for (int row = firstRow * columns; row < count && row < (lastRow + 1) * columns; ++row) {
        option.rect = CardRect(row);
        if (option.rect.intersects(dirty))
            delegate->paint(&painter, option, model->index(row, 0));
    }
    if (hasFocus() && currentCard >= 0 && currentCard < count)
        PaintFocusFrame(painter, this, CardRect(currentCard));
}

// Takes a row outside the model too, so Left, Right and End need no checks of their own: with 5
// rows, -1 becomes 0 and 5 becomes 4.
void OperatorGrid::SetCurrentCard(int row) {
    const int count = model ? model->rowCount() : 0;
    row = count > 0 ? std::clamp(row, 0, count - 1) : -1;
    // The card being left must be repainted as well, or its frame would stay on the screen.
    if (currentCard >= 0)
        UpdateCard(currentCard);
    currentCard = row;
    if (currentCard < 0)
        return;
    UpdateCard(currentCard);
    // The scroll area keeps its content inside a viewport widget, so it is not the direct parent
    // and has to be looked for further up. Margins of half a card around the centre bring the
    // whole card into view.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* box = qobject_cast<QScrollArea*>(up)) {
            const QRect card = CardRect(currentCard);
            box->ensureVisible(card.center().x(), card.center().y(), card.width() / 2,
                               card.height() / 2);
            break;
        }
    }
    // The cards are not widgets, so moving between them causes no focus change that assistive
    // tools could follow. The grid reports a name change instead, and only while such a tool is
    // active.
    if (QAccessible::isActive()) {
        QAccessibleEvent moved(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&moved);
    }
}

void OperatorGrid::keyPressEvent(QKeyEvent* event) {
    const int columns = std::max(1, OperatorGridColumns(clientWidth));
    const int count = model ? model->rowCount() : 0;
    // A key pressed with a modifier becomes 0, matches no case and goes to the base class.
    switch (event->modifiers() == Qt::NoModifier ? event->key() : 0) {
    case Qt::Key_Left:
        SetCurrentCard(currentCard - 1);
        break;
    case Qt::Key_Right:
        SetCurrentCard(currentCard + 1);
        break;
    case Qt::Key_Up:
        // Without this test the clamp would send Up from card 2 of a four-column grid to card 0;
        // it stays where it is instead.
        if (currentCard >= columns)
            SetCurrentCard(currentCard - columns);
        break;
    case Qt::Key_Down:
        // The same for Down: with 10 cards in 4 columns, card 5 goes to 9, while card 7 stays
        // because there is no card 11.
        if (currentCard + columns < count)
            SetCurrentCard(currentCard + columns);
        break;
    case Qt::Key_Home:
        SetCurrentCard(0);
        break;
    case Qt::Key_End:
        SetCurrentCard(count - 1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even when the card did not move, so the scroll box does not scroll on an arrow key
    // at the grid's edge.
    event->accept();
}

void OperatorGrid::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The first focus goes to card 0, a later one back to the card last used, since losing the
    // focus does not reset currentCard.
    SetCurrentCard(std::max(currentCard, 0));
}

void OperatorGrid::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (currentCard >= 0)
        UpdateCard(currentCard);
}

void OperatorGrid::FitRows() {
    const int rows = model ? model->rowCount() : 0;
    // A client width of 100 still gives a grid one cell (130) wide.
    resize(std::max(clientWidth, OperatorCellWidth), OperatorGridHeight(rows, clientWidth));
}

// A changed record moves no other card, so the size stays and only the rows named are repainted.
void OperatorGrid::RowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        UpdateCard(row);
}
