// The operators grid's rules without a widget: the site and department filter, the card cells
// and the status colour.
#include "OperatorRecords.h"

#include "pages/OperatorCards.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

TEST(OperatorFilter, FollowsTheSiteAndTheDepartmentOfTheSameEntry) {
    const QString shop = u"shop.example.com"_s;
    const QString travel = u"travel.example.org"_s;
    TOperator twoSites;
    twoSites.sitesdepts = {Entry(shop, {u"Продажи"_s, u"Доставка"_s}), Entry(travel, {u"Туры"_s})};
    TOperator noSites;
    // The reader keeps 50 characters of a domain or department: a choice is matched alike.
    const QString longDomain = u"support-and-sales.regional-office.long-subdomain.example.com"_s;
    // The 60 characters here, and the department below, must exceed the 50 kept, or the long-name
    // cases would pass without any shortening taking place. The two assertions stop the test if a
    // shorter text is put in.
    const QString longDepartment = u"Отдел продаж корпоративным клиентам в регионах и СНГ"_s;
    ASSERT_GT(longDomain.size(), 50);
    ASSERT_GT(longDepartment.size(), 50);
    TOperator longNames;
    longNames.sitesdepts = {Entry(longDomain, {longDepartment})};
    TOperator shopTwice; // the service lists a domain twice: any of its entries counts
    shopTwice.sitesdepts = {Entry(shop, {u"Продажи"_s}), Entry(shop, {u"Возвраты"_s})};

    struct Case {
        const char* label;
        // Refers to one of the operators declared above, so those must outlive the table of cases.
        const TOperator& op;
        QString site;
        QString department;
        bool shown;
    };
    // A department is looked for only within entries of the chosen site: twoSites under the shop
    // with "Туры" fails because that department belongs to the travel entry. With all sites
    // chosen, a named department matches nobody, while both "all" choices let through even an
    // operator without sites.
    const std::vector<Case> cases = {
        {"everything chosen", twoSites, AllSitesChoice, AllDepartmentsChoice, true},
        {"first of two sites", twoSites, shop, AllDepartmentsChoice, true},
        {"second of two sites", twoSites, travel, AllDepartmentsChoice, true},
        {"a site not the operator's", twoSites, u"clinic.example.net"_s, AllDepartmentsChoice,
         false},
        {"site and its department", twoSites, shop, u"Доставка"_s, true},
        {"department of the other site's entry", twoSites, shop, u"Туры"_s, false},
        {"department of the second site", twoSites, travel, u"Туры"_s, true},
        {"all sites with a department chosen", twoSites, AllSitesChoice, u"Продажи"_s, false},
        {"domain compared case-sensitively", twoSites, u"Shop.example.com"_s, AllDepartmentsChoice,
         false},
        {"department compared exactly", twoSites, shop, u"продажи"_s, false},
        {"no sites, everything chosen", noSites, AllSitesChoice, AllDepartmentsChoice, true},
        {"no sites, one site chosen", noSites, shop, AllDepartmentsChoice, false},
        {"domain twice, department of its second entry", shopTwice, shop, u"Возвраты"_s, true},
        {"a long domain", longNames, longDomain, AllDepartmentsChoice, true},
        {"a long domain and department", longNames, longDomain, longDepartment, true},
        {"another domain alike in part", longNames, longDomain.left(40), AllDepartmentsChoice,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(OperatorShown(c.op, c.site, c.department), c.shown);
    }
}

TEST(OperatorFilter, ShownOperatorsKeepTheirOrder) {
    TOperators ops;
    for (int id = 1; id <= 5; ++id) {
        TOperator op;
        op.id = id;
        // Odd ids get the matching entry and even ids have no sites, so the operators that pass
        // are separated by ones that do not, and a reordering or a wrong skip would show in 1, 3,
        // 5.
        if (id % 2)
            op.sitesdepts = {Entry(u"a.ru"_s, {u"D"_s})};
        ops.append(op);
    }
    QList<int32_t> ids;
    for (const TOperator& op : ShownOperators(ops, u"a.ru"_s, u"D"_s))
        ids << op.id;
    EXPECT_EQ(ids, QList<int32_t>({1, 3, 5}));
    EXPECT_TRUE(ShownOperators(ops, AllSitesChoice, u"D"_s).isEmpty());
    // With both "all" choices the list comes back equal to the input, operators 2 and 4 without
    // sites included.
    EXPECT_EQ(ShownOperators(ops, AllSitesChoice, AllDepartmentsChoice), ops);
}

TEST(OperatorGridCells, FollowTheClientWidth) {
    struct Case {
        int width;
        int index;
        QPoint cell;
    };
    // A cell is 130 wide and 50 high, and the first card sits 10 from each edge. Index 15 at width
    // 922: 922 / 130 gives 7 columns, 15 % 7 is column 1 and 15 / 7 is row 2, so the card is at 10
    // + 130 = 140 and 10 + 2 * 50 = 110.
    const std::vector<Case> cases = {
        // The window at its first size: seven columns, the eighth card starts the second row.
        {922, 0, {10, 10}},
        {922, 1, {140, 10}},
        {922, 6, {790, 10}},
        {922, 7, {10, 60}},
        {922, 15, {140, 110}},
        // 910 holds seven whole cells, 909 six.
        {910, 6, {790, 10}},
        {909, 5, {660, 10}},
        {909, 6, {10, 60}},
        {130, 0, {10, 10}},
        {130, 1, {10, 60}},
        // Narrower than one cell: still one column.
        {129, 0, {10, 10}},
        {129, 2, {10, 110}},
        {0, 3, {10, 160}},
        {-20, 1, {10, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", index " << c.index);
        EXPECT_EQ(OperatorCardCell(c.index, c.width), c.cell);
    }
    // The count is the whole cells that fit, and at least one, so that a division by the columns
    // stays valid at width zero or below.
    EXPECT_EQ(OperatorGridColumns(922), 7);
    EXPECT_EQ(OperatorGridColumns(909), 6);
    EXPECT_EQ(OperatorGridColumns(910), 7);
    EXPECT_EQ(OperatorGridColumns(129), 1);
    EXPECT_EQ(OperatorGridColumns(0), 1);
}

TEST(OperatorGridCells, TheHeightHoldsTheLastRowAndItsMargin) {
    // The height is 10 plus 50 for each started row, so an empty grid is just the margin. Thirteen
    // cards in the six columns of width 909 start a third row: 10 + 3 * 50 = 160.
    EXPECT_EQ(OperatorGridHeight(0, 922), 10);
    EXPECT_EQ(OperatorGridHeight(1, 922), 60);
    EXPECT_EQ(OperatorGridHeight(7, 922), 60);
    EXPECT_EQ(OperatorGridHeight(8, 922), 110);
    EXPECT_EQ(OperatorGridHeight(8, 909), 110);
    EXPECT_EQ(OperatorGridHeight(13, 909), 160);
    EXPECT_EQ(OperatorGridHeight(3, 50), 160);
}

TEST(OperatorStatus, GreenOnlyForExactlyOnline) {
    const QColor green(0x34, 0xBA, 0x65);
    const QColor orange(0xEB, 0x68, 0x21);
    EXPECT_EQ(OperatorStatusColour(u"В сети"_s), green);
    // Another case, a space at either end, an empty status and a translation all fall to orange,
    // so the comparison neither trims nor folds case.
    for (const QString& other :
         {u"Отошёл"_s, u"в сети"_s, u"В сети "_s, u" В сети"_s, QString(), u"Online"_s})
        EXPECT_EQ(OperatorStatusColour(other), orange) << other.toStdString();
}

} // namespace
