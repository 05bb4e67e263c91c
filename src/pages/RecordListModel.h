#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariant>

#include <cstdint>

// The rows of a live list (operators, visitors) kept in the order the service gives them, and
// brought up to date from each reply by changing only what changed: rows that went are
// removed, new ones inserted, changed ones reported. A tick that changes nothing costs the
// comparison alone, and a view repaints only the rows it is told about.
template <typename Record> class RecordListModel : public QAbstractListModel {
public:
    enum Role { IdRole = Qt::UserRole + 1, RecordRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(records.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Record& record = records.at(index.row());
        switch (role) {
        case IdRole:
            return record.id;
        case RecordRole:
            return QVariant::fromValue(record);
        default:
            return {};
        }
    }

    const QList<Record>& Records() const { return records; }
    // The row of the record with the id, or -1.
    int RowOf(int32_t id) const { return rowsById.value(id, -1); }

    // Makes the rows equal to latest.
    void Update(const QList<Record>& latest) {
        QHash<int32_t, qsizetype> latestIds;
        latestIds.reserve(latest.size());
        for (qsizetype i = 0; i < latest.size(); ++i)
            latestIds.insert(latest.at(i).id, i);
        if (records.isEmpty() || latestIds.size() != latest.size()) {
            // The first fill; or the same id twice, for which no row can stand alone.
            Reset(latest);
            return;
        }
        RemoveGone(latestIds);
        for (qsizetype i = 0; i < latest.size(); ++i) {
            const Record& record = latest.at(i);
            if (i < records.size() && records.at(i).id == record.id) {
                if (!(records.at(i) == record)) {
                    records[i] = record;
                    Q_EMIT dataChanged(index(int(i)), index(int(i)));
                }
                continue;
            }
            if (RowOf(record.id) >= 0) {
                // The service reordered rows: rare enough to lay the list out anew.
                Reset(latest);
                return;
            }
            // New rows come in runs (visitors arriving together): one insertion per run.
            qsizetype end = i + 1;
            while (end < latest.size() && RowOf(latest.at(end).id) < 0)
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            records.insert(i, end - i, Record{});
            for (qsizetype row = i; row < end; ++row)
                records[row] = latest.at(row);
            endInsertRows();
            IndexFrom(i);
            i = end - 1;
        }
    }

private:
    void RemoveGone(const QHash<int32_t, qsizetype>& latestIds) {
        bool removed = false;
        for (qsizetype row = records.size() - 1; row >= 0; --row) {
            if (latestIds.contains(records.at(row).id))
                continue;
            qsizetype first = row;
            while (first > 0 && !latestIds.contains(records.at(first - 1).id))
                --first;
            beginRemoveRows({}, int(first), int(row));
            records.remove(first, row - first + 1);
            endRemoveRows();
            removed = true;
            row = first;
        }
        // Rows keep their places when none went: the index stays as it is.
        if (removed)
            IndexFrom(0);
    }

    void Reset(const QList<Record>& latest) {
        beginResetModel();
        records = latest;
        endResetModel();
        IndexFrom(0);
    }

    void IndexFrom(qsizetype first) {
        if (first == 0)
            rowsById.clear();
        for (qsizetype row = first; row < records.size(); ++row)
            rowsById.insert(records.at(row).id, int(row));
    }

    QList<Record> records;
    QHash<int32_t, int> rowsById;
};
