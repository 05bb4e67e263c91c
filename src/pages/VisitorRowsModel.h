#pragma once

#include "pages/VisitorState.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <cstdint>

// What one visitor row shows, column by column.
struct VisitorRow {
    int32_t id = 0;
    QString name; // name, or ip when the name is empty
    VisitorState state = VisitorState::NewVisitor;
    QString view;
    QString onsitetime;
    QString opjpg;           // the operator picture the row asks for
    QPixmap operatorPicture; // what it shows: kept while a new picture is on its way
    QString opname;
    QString dialogscnt;
    QString pageviews;
    QString visits;
    bool grey = false; // the colour, fixed when the row is made
};

// The cells of a row, left to right.
enum class VisitorColumn {
    Name,
    State,
    View,
    OnSiteTime,
    Picture,
    Operator,
    Dialogs,
    PageViews,
    Visits
};
inline constexpr int VisitorColumns = 9;

// The rows of the visitors page in the order they were made (a new row goes below the others).
// Unlike the service-ordered live lists, rows stay until they are removed: a visitor hidden by a
// filter is not in here, and only a filter change brings it back.
class VisitorRowsModel : public QAbstractListModel {
public:
    enum Role { IdRole = Qt::UserRole + 1 };
    // A change of some cells of a row names them as the roles of dataChanged, each as CellRole
    // plus its column, so that only they are repainted; no roles, the whole row.
    static constexpr int CellRole = Qt::UserRole + 16;

    using QAbstractListModel::QAbstractListModel;

    // DisplayRole: the first column's text; BackgroundRole: the row's colour; IdRole.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const VisitorRow& At(int row) const { return rows.at(row); }
    // The row of the visitor, or -1 when it has none.
    int RowOf(int32_t id) const { return rowById.value(id, -1); }

    // Adds the rows below the others, in one insertion.
    void Append(const QList<VisitorRow>& added);
    // Replaces a row; the view hears of it only when the row looks different, and of the cells
    // that do.
    void Change(int row, const VisitorRow& changed);
    // Removes the rows of these visitors, neighbours in one go.
    void RemoveIds(const QSet<int32_t>& ids);
    void Clear();

    static QColor Colour(bool grey);
    // The row as a screen reader reads it (AccessibleTextRole): name, state, page, time, operator.
    static QString AccessibleText(const VisitorRow& row);

private:
    void Reindex();

    QList<VisitorRow> rows;
    QHash<int32_t, int> rowById;
};
