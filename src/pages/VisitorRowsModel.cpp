/*
 * Holds the visitor rows in a list, with a hash from visitor id to position so that a row is found
 * without a search. Changes to the list are wrapped in the model's begin and end calls or followed
 * by dataChanged, which is how attached views learn of them. Appending extends the hash, while
 * removal rebuilds it because the rows below move up. A changed row is first compared with the
 * shown one to name the cells to repaint.
 */
#include "pages/VisitorRowsModel.h"

#include <QColor>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The cells in which the rows look different; nullopt when the whole row does.
std::optional<QList<int>> ChangedCells(const VisitorRow& shown, const VisitorRow& changed) {
    // The colour covers the full width and another id means another visitor, so no cell can be
    // left out.
    if (shown.id != changed.id || shown.grey != changed.grey)
        return std::nullopt;
    QList<int> cells;
    const auto cell = [&cells](bool differs, VisitorColumn column) {
        if (differs)
            cells.append(VisitorRowsModel::CellRole + int(column));
    };
    cell(shown.name != changed.name, VisitorColumn::Name);
    cell(shown.state != changed.state, VisitorColumn::State);
    cell(shown.view != changed.view, VisitorColumn::View);
    cell(shown.onsitetime != changed.onsitetime, VisitorColumn::OnSiteTime);
    // A picture that arrives later changes the pixmap while opjpg stays the same; cacheKey tells
    // pixmaps apart without comparing pixels.
    cell(shown.opjpg != changed.opjpg ||
             shown.operatorPicture.cacheKey() != changed.operatorPicture.cacheKey(),
         VisitorColumn::Picture);
    cell(shown.opname != changed.opname, VisitorColumn::Operator);
    cell(shown.dialogscnt != changed.dialogscnt, VisitorColumn::Dialogs);
    cell(shown.pageviews != changed.pageviews, VisitorColumn::PageViews);
    cell(shown.visits != changed.visits, VisitorColumn::Visits);
    return cells;
}

} // namespace

int VisitorRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant VisitorRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const VisitorRow& row = rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case Qt::DisplayRole:
        return row.name;
    case Qt::BackgroundRole:
        return Colour(row.grey);
    case Qt::AccessibleTextRole:
        return AccessibleText(row);
    default:
        return {};
    }
}

QString VisitorRowsModel::AccessibleText(const VisitorRow& row) {
    QString state;
    switch (row.state) {
    case VisitorState::InChat:
        state = u"в диалоге"_s;
        break;
    case VisitorState::NewVisitor:
        state = u"на сайте"_s;
        break;
    case VisitorState::DialogRequest:
        state = u"просит диалог"_s;
        break;
    case VisitorState::Missed:
        state = u"пропущен"_s;
        break;
    }
    QStringList parts{row.name, state};
    for (const QString& part : {row.view, row.onsitetime, row.opname}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u", "_s);
}

void VisitorRowsModel::Append(const QList<VisitorRow>& added) {
    if (added.isEmpty())
        return;
    const int at = int(rows.size());
    // The last row is inclusive: 2 rows added to 3 are rows 3 to 4.
    beginInsertRows({}, at, at + int(added.size()) - 1);
    rows.append(added);
    // Done before endInsertRows, whose signal may lead a listener to RowOf.
    for (qsizetype row = at; row < rows.size(); ++row)
        rowById.insert(rows.at(row).id, int(row));
    endInsertRows();
}

void VisitorRowsModel::Change(int row, const VisitorRow& changed) {
    VisitorRow& shown = rows[row];
    const std::optional<QList<int>> cells = ChangedCells(shown, changed);
    // An empty list means nothing differs; nullopt goes on and becomes an empty role list, which
    // stands for the whole row.
    if (cells && cells->isEmpty())
        return;
    shown = changed;
    Q_EMIT dataChanged(index(row), index(row), cells.value_or(QList<int>()));
}

void VisitorRowsModel::RemoveIds(const QSet<int32_t>& ids) {
    if (ids.isEmpty())
        return;
    bool removed = false;
    // From the bottom up, a removal does not shift rows still to be tested. With ids 1, 2, 3, 4
    // and 2, 3 to remove, last = 2 runs back to first = 1 and both go in one call.
    for (qsizetype last = rows.size() - 1; last >= 0; --last) {
        if (!ids.contains(rows.at(last).id))
            continue;
        qsizetype first = last;
        while (first > 0 && ids.contains(rows.at(first - 1).id))
            --first;
        beginRemoveRows({}, int(first), int(last));
        rows.remove(first, last - first + 1);
        endRemoveRows();
        removed = true;
        last = first;
    }
    // One rebuild serves all the runs; until then rowById holds the old positions, also while
    // rowsRemoved is handled.
    if (removed)
        Reindex();
}

void VisitorRowsModel::Clear() {
    beginResetModel();
    rows.clear();
    rowById.clear();
    endResetModel();
}

QColor VisitorRowsModel::Colour(bool grey) {
    return grey ? QColor(0xEE, 0xEE, 0xEE) : QColor(0xFF, 0xFF, 0xFF);
}

void VisitorRowsModel::Reindex() {
    rowById.clear();
    for (qsizetype row = 0; row < rows.size(); ++row)
        rowById.insert(rows.at(row).id, int(row));
}
