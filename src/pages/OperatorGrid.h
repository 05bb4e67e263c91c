#pragma once

#include <QAbstractItemDelegate>
#include <QFont>
#include <QPointer>
#include <QWidget>

class PictureService;
class QAbstractItemModel;

// Paints one operator card of an OperatorsModel row: white, the cached picture unscaled in the
// top-left 32 x 32 (a larger one cropped), the name and below it the status in its colour,
// both as plain text and cut at the card's edge.
class OperatorCardDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    OperatorCardDelegate(PictureService& pictures, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    PictureService& pictures;
    QFont nameFont;
    QFont statusFont;
};

// The content of ScrollBox2: a painted view of a list model's rows as cards in a grid of
// 130 x 50 cells laid out for the scroll box's client width. It paints only the cards in the
// part that is to be drawn, repaints a card whose row changed, and takes no clicks. Tab reaches
// the cards and the arrow keys move from card to card.
class OperatorGrid : public QWidget {
    Q_OBJECT

public:
    explicit OperatorGrid(QWidget* parent = nullptr);

    void SetModel(QAbstractItemModel* model);
    void SetDelegate(QAbstractItemDelegate* delegate);

    // Lays the cards out for the client width: the grid takes that width (one cell at least,
    // scrolled sideways when narrower) and the height of its rows.
    void SetClientWidth(int width);
    int ClientWidth() const { return clientWidth; }

    // Where the row's card is, in the grid's coordinates.
    QRect CardRect(int row) const;
    void UpdateCard(int row);
    // The card the keyboard is on, or -1.
    int CurrentCard() const { return currentCard; }
    void SetCurrentCard(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FitRows();
    void RowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    QPointer<QAbstractItemModel> model;
    QPointer<QAbstractItemDelegate> delegate;
    QList<QMetaObject::Connection> modelConnections;
    int clientWidth = 0;
    int currentCard = -1;
};
