/*
 * Checks that VisitorsModel, given a whole new list through Update, tells its views only about the
 * rows that differ. Visitors builds the input from id and view pairs, Ids reads the ids back in
 * row order, and Signals records what the model emits. The first test pins down the exact signals
 * for a mixed change, while the second looks at the resulting rows alone. In both, a
 * QAbstractItemModelTester in fatal mode watches from before the first update, so inconsistent row
 * signals abort the run.
 */
#include "pages/LiveLists.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TUsersSB Visitors(std::initializer_list<std::pair<int, const char*>> rows) {
    TUsersSB visitors;
    for (const auto& [id, view] : rows) {
        TUserSB visitor;
        visitor.id = id;
        visitor.view = QString::fromUtf8(view);
        visitors.append(visitor);
    }
    return visitors;
}

QList<int> Ids(const VisitorsModel& model) {
    QList<int> ids;
    for (const TUserSB& visitor : model.Records())
        ids << visitor.id;
    return ids;
}

// A spy records only what is emitted after it is built, so a Signals made after the first Update
// leaves the initial filling out of the counts.
struct Signals {
    explicit Signals(VisitorsModel& model)
        : changed(&model, &QAbstractItemModel::dataChanged)
        , inserted(&model, &QAbstractItemModel::rowsInserted)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , reset(&model, &QAbstractItemModel::modelReset) {}
    QSignalSpy changed;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy reset;
};

TEST(RecordListModel, AnUpdateChangesOnlyWhatChanged) {
    VisitorsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Update(Visitors({{1, "/"}, {2, "/a"}, {3, "/b"}, {4, "/c"}}));

    Signals seen(model);
    model.Update(Visitors({{1, "/"}, {2, "/a"}, {3, "/b"}, {4, "/c"}}));
    EXPECT_EQ(seen.changed.size() + seen.inserted.size() + seen.removed.size() + seen.reset.size(),
              0)
        << "a tick that changes nothing changes nothing";

    // Visitor 2 browses on, 3 leaves, 7 and 8 arrive together after 1, 9 at the end.
    model.Update(Visitors({{1, "/"}, {7, "/"}, {8, "/"}, {2, "/shop"}, {4, "/c"}, {9, "/"}}));
    EXPECT_EQ(Ids(model), QList<int>({1, 7, 8, 2, 4, 9}));
    EXPECT_EQ(model.Records().at(3).view, u"/shop"_s);
    ASSERT_EQ(seen.changed.size(), 1);
    // The recorded index is a plain QModelIndex that does not follow later moves. Row 3 therefore
    // means the change was reported with 7 and 8 already in front of visitor 2; before their
    // insertion it would have been row 1.
    EXPECT_EQ(seen.changed.at(0).at(0).toModelIndex().row(), 3);
    ASSERT_EQ(seen.removed.size(), 1);
    EXPECT_EQ(seen.removed.at(0).at(1).toInt(), 2); // the row visitor 3 had
    ASSERT_EQ(seen.inserted.size(), 2);             // one run of two, and one
    // Argument 0 is the parent; 1 and 2 are the first and last new row, so 7 and 8 fill rows 1 to
    // 2.
    EXPECT_EQ(seen.inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(seen.inserted.at(0).at(2).toInt(), 2);
    EXPECT_EQ(seen.reset.size(), 0);
    for (int id : {1, 7, 8, 2, 4, 9})
        EXPECT_EQ(model.RowOf(id), Ids(model).indexOf(id)) << id;
    EXPECT_EQ(model.RowOf(3), -1);
    EXPECT_EQ(model.data(model.index(3), VisitorsModel::RecordRole).value<TUserSB>().view,
              u"/shop"_s);
}

TEST(RecordListModel, SeveralLeavingTogetherAndAReorderedListEndRight) {
    VisitorsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Update(Visitors({{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}}));
    model.Update(Visitors({{1, ""}, {4, ""}, {6, ""}}));
    EXPECT_EQ(Ids(model), QList<int>({1, 4, 6}));
    // Moves 6 to the front and changes 4 in the same update; which signals carry this is left
    // open.
    model.Update(Visitors({{6, ""}, {1, ""}, {4, "x"}}));
    EXPECT_EQ(Ids(model), QList<int>({6, 1, 4}));
    EXPECT_EQ(model.Records().at(2).view, u"x"_s);
    model.Update({});
    EXPECT_EQ(model.rowCount(), 0);
    // The same id twice is shown as it came.
    model.Update(Visitors({{5, "a"}, {5, "b"}}));
    EXPECT_EQ(Ids(model), QList<int>({5, 5}));
}

} // namespace
