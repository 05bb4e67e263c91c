#pragma once

#include "pages/VisitorState.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>

class QPainter;
class VisitorRowsModel;
struct VisitorRow;

// The state pictures of the visitor rows, as the main window holds them.
struct VisitorStatePictures {
    QPixmap inDialog;
    QPixmap visitor;
    QPixmap dialogRequest;
    QPixmap missed;

    const QPixmap& Of(VisitorState state) const;
};

// The visitor rows, painted: the content of ScrollBox4, as high as all rows together, painting
// only the rows the scroll box shows. A left click on a row (press and release on it) tells the
// row's visitor. Tab reaches the rows: the arrow keys move the current row, Enter or Space is a
// click on it.
class VisitorRowsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int RowHeight = 34;

    VisitorRowsView(const VisitorRowsModel* model, VisitorStatePictures pictures,
                    QWidget* parent = nullptr);

    // The row under the point, or -1.
    int RowAt(const QPoint& point) const;
    // The row the keyboard is on, or -1.
    int CurrentRow() const { return currentRow; }
    void SetCurrentRow(int row);
    // A click on the row, as the keyboard and screen readers make it.
    void ClickRow(int row);
    const VisitorRowsModel* Model() const { return model; }

    // One row with those of its nine columns that the exposed region reaches, in the row's
    // rectangle: a tick that changes one cell of each row paints that cell's text alone.
    static void PaintRow(QPainter& painter, const QRect& rect, const VisitorRow& row,
                         const VisitorStatePictures& pictures, const QRegion& exposed);

Q_SIGNALS:
    void rowClicked(int32_t id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void RowsChanged();
    // Only what the scroll box shows is marked: the rows out of sight are painted when they come
    // into it, and marking them would grow the region to repaint by a rectangle each.
    void Repaint(const QRect& area);
    void RepaintRows(int first, int last);
    // The cells dataChanged names by their roles, or the whole rows.
    void RepaintCells(int first, int last, const QList<int>& roles);

    const VisitorRowsModel* model;
    VisitorStatePictures pictures;
    int pressedRow = -1;
    int currentRow = -1;
};
