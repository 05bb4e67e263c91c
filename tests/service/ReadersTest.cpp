/*
 * Feeds replies of a chat service, as JSON text, to the readers under test and compares the
 * records, the message blocks and the errors that come out. Captured replies from fixture files
 * come first. Then come runs of replies through one UpdateReplyReader, which keeps what it learnt
 * from its last reply, so the order of the steps in a run is part of the test. After that one
 * table of small valid replies, Readers, drives the same faults through each kind of reader, by
 * way of Read and Spoil. The last tests cover text members, ids, message times and what is left in
 * the output after a ReplyError.
 */
#include "service/Readers.h"

#include "service/FixedText.h"
#include "service/Records.h"

#include "ScopedTimeZone.h"
#include "UsersReply.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>

using namespace Qt::StringLiterals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Reads a file of the fixtures directory as UTF-8. A file that does not open is recorded as a
// failure, but the test goes on with empty text. The trimming matters to the test that cuts the
// reply at each length: with a line end left on, the cut just before it would be a whole valid
// reply and would not throw.
QString Fixture(const char* name) {
    QFile file(QString::fromUtf8(ULMORA_FIXTURES_DIR "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "fixture " << name;
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Every message time is written for UTC+6.
class ReaderTest : public testing::Test {
protected:
    // POSIX zone strings count the hours to add to local time to get UTC, so the sign is turned
    // round: -6 means six hours ahead of UTC. A message stamped 07:52:58 is therefore expected as
    // 13:52:58. GoogleTest builds the fixture anew for each test, so the zone is set before each
    // test body runs.
    ScopedTimeZone zone{"<+06>-6"};
};

// The chat blocks as the chat view draws them, spelled out here so that a fault in building them
// shows too.
QString VisitorBlock(const QString& time, const QString& text) {
    // The time goes in twice, as the tooltip and as the visible line. The text goes in as it is,
    // so a caller must pass it already escaped, as it should stand in the block.
    return u"<div class=\"style9\" title=\""_s + time +
           u"\"><font size=\"2\" color=\"#A0A0A0\" face=\"Arial\">"_s + time + u"</font><br>"_s +
           text + u"</div>"_s;
}

// Differs from the visitor's block in the class, style8 against style9, and in the font colour.
// Those two are what tells the sides of a conversation apart in the expected texts.
QString OperatorBlock(const QString& time, const QString& text) {
    return u"<div class=\"style8\" title=\""_s + time +
           u"\"><font size=\"2\" color=\"#F0F0F0\" face=\"Arial\">"_s + time + u"</font><br>"_s +
           text + u"</div>"_s;
}

// Puts an operator on one line, so that one comparison covers the nested lists too. Bars part the
// members, semicolons the sites and commas the departments. Empty parts keep their separators: no
// picture gives two bars in a row, a site without departments ends in a colon, and an operator
// without sites ends in a bar.
QString Flat(const TOperator& op) {
    QStringList sites;
    for (const TSiteDepts& site : op.sitesdepts) {
        QStringList depts;
        for (const TDept& dept : site.depts)
            depts << dept.dept.text();
        sites << site.domain.text() + u":"_s + depts.join(u',');
    }
    return QStringList{QString::number(op.id), op.name, op.jpgname, op.status, sites.join(u';')}
        .join(u'|');
}

// The order here is the order of the expected lists in the tests, so a member added or moved must
// be moved there too. The id is turned back into digits to fit in a list of texts.
QStringList Fields(const TUserSB& u) {
    return {QString::number(u.id),
            u.name,
            u.phone,
            u.email,
            u.comment,
            u.ip,
            u.urlfrom,
            u.urlto,
            u.view,
            u.onsitetime,
            u.pageviews,
            u.visits,
            u.dialogscnt,
            u.opname,
            u.opjpg,
            u.msgtime,
            u.visittime};
}

// Has no dialogscnt, opname or opjpg, so its lists are shorter than a visitor's: 15 entries
// against 17. The message blocks in msgs are left out, and the tests compare them on their own.
QStringList Fields(const TUserDialogEntry& d) {
    return {QString::number(d.id),
            d.newmsgcnt,
            d.name,
            d.phone,
            d.email,
            d.comment,
            d.ip,
            d.urlfrom,
            d.urlto,
            d.view,
            d.onsitetime,
            d.pageviews,
            d.visits,
            d.msgtime,
            d.visittime};
}

// ---- The captured replies

TEST_F(ReaderTest, UpdateReplyOperators) {
    TOperators ops;
    ParseOps(Fixture("update-reply.json"), ops);
    ASSERT_EQ(ops.size(), 3);
    EXPECT_EQ(Flat(ops[0]), u"12|Анна Смирнова|op12.jpg|В сети|"
                            u"shop.example.ru:Продажи,Поддержка;blog.example.ru:Общий"_s);
    // The two bars side by side are the missing picture, and the colon at the end is a site whose
    // department list is empty.
    EXPECT_EQ(Flat(ops[1]), u"17|Дмитрий Кузнецов||Отошёл|shop.example.ru:"_s);
    EXPECT_EQ(Flat(ops[2]), u"23|Ольга Попова|op23.jpg|Не в сети|"_s);
}

TEST_F(ReaderTest, UpdateReplyVisitors) {
    TUsersSB users;
    ParseUsers(Fixture("update-reply.json"), users);
    ASSERT_EQ(users.size(), 2);
    // The two times at the end are kept as the service sent them. Only the times of messages are
    // moved into the local zone, so 07:53:05 stays here while the block of that same moment shows
    // 13:53:05.
    EXPECT_EQ(Fields(users[0]),
              (QStringList{u"4051"_s, u"Игорь"_s, u"+7 912 345-67-89"_s, u"igor@example.ru"_s,
                           u"Постоянный клиент"_s, u"95.31.18.119"_s,
                           u"https://yandex.ru/search/?text=диван"_s, u"shop.example.ru"_s,
                           u"https://shop.example.ru/catalog/sofas"_s, u"12 мин"_s, u"7"_s, u"3"_s,
                           u"2"_s, u"Анна Смирнова"_s, u"op12.jpg"_s, u"2020-06-30 07:53:05"_s,
                           u"2020-06-30 07:40:11"_s}));
    // null reads as empty text, numbers as written
    EXPECT_EQ(Fields(users[1]),
              (QStringList{u"4052"_s, u""_s, u""_s, u""_s, u""_s, u"178.176.72.4"_s, u""_s,
                           u"blog.example.ru"_s, u"https://blog.example.ru/"_s, u"1 мин"_s, u"1"_s,
                           u"1"_s, u"0"_s, u""_s, u""_s, u""_s, u"2020-06-30 07:52:40"_s}));
}

TEST_F(ReaderTest, UpdateReplyDialogsAreAllFromTheVisitor) {
    TUserDialog dialogs;
    ParseDialogs(Fixture("update-reply.json"), dialogs);
    ASSERT_EQ(dialogs.size(), 1);
    // The last entry, visittime, is empty: a dialog of this list is read without a last visit
    // time, which the chat requests do carry.
    EXPECT_EQ(Fields(dialogs[0]),
              (QStringList{u"4051"_s, u"2"_s, u"Игорь"_s, u"+7 912 345-67-89"_s,
                           u"igor@example.ru"_s, u"Постоянный клиент"_s, u"95.31.18.119"_s,
                           u"https://yandex.ru/search/?text=диван"_s, u"shop.example.ru"_s,
                           u"https://shop.example.ru/catalog/sofas"_s, u"12 мин"_s, u"7"_s, u"3"_s,
                           u"2020-06-30 07:53:05"_s, u""_s}));
    // Both blocks are style9, the visitor's. A line break in the message comes through as a break,
    // not as escaped markup.
    EXPECT_EQ(dialogs[0].msgs,
              u"<div class=\"style9\" title=\"2020-06-30 13:52:58\"><font size=\"2\" "
              u"color=\"#A0A0A0\" face=\"Arial\">2020-06-30 13:52:58</font><br>Здравствуйте! Есть "
              u"ли этот диван в сером цвете?</div>"
              u"<div class=\"style9\" title=\"2020-06-30 13:53:05\"><font size=\"2\" "
              u"color=\"#A0A0A0\" face=\"Arial\">2020-06-30 13:53:05</font><br>И сколько стоит "
              u"доставка?<br>Я в Химках</div>"_s);
    // The reader fills neither of these two members, so they must be as empty as in a fresh
    // record.
    EXPECT_TRUE(dialogs[0].optypemsg.isEmpty());
    EXPECT_TRUE(dialogs[0].innerHTML.isEmpty());
}

TEST_F(ReaderTest, UpdateReplyChatRequestsShowBothSides) {
    TUserDialog requests;
    ParseRequestDialogs(Fixture("update-reply.json"), requests);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(Fields(requests[0]),
              (QStringList{u"4060"_s, u"1"_s, u"Мария"_s, u""_s, u"maria@example.ru"_s, u""_s,
                           u"5.18.203.77"_s, u""_s, u"shop.example.ru"_s,
                           u"https://shop.example.ru/delivery"_s, u"3 мин"_s, u"2"_s, u"1"_s,
                           u"2020-06-30 07:51:30"_s, u"2020-06-30 07:48:02"_s}));
    // The sides follow each message's own toop: the greeting of 13:49:10 is drawn in style8 as the
    // operator's, the question of 13:51:30 in style9 as the visitor's. The messages stay in the
    // order of the reply.
    EXPECT_EQ(requests[0].msgs,
              u"<div class=\"style8\" title=\"2020-06-30 13:49:10\"><font size=\"2\" "
              u"color=\"#F0F0F0\" face=\"Arial\">2020-06-30 13:49:10</font><br>Здравствуйте, чем я "
              u"могу вам помочь?</div>"
              u"<div class=\"style9\" title=\"2020-06-30 13:51:30\"><font size=\"2\" "
              u"color=\"#A0A0A0\" face=\"Arial\">2020-06-30 13:51:30</font><br>Когда привезут "
              u"заказ №1532?</div>"_s);
}

TEST_F(ReaderTest, SignInReply) {
    const QString reply = Fixture("signin-reply.json");
    EXPECT_EQ(GetJsonString(reply, "cookies"), u"5f2c0d7e9a4b41c3b1e6a8d2f0c7e913"_s);
    EXPECT_EQ(GetJsonString(reply, "id"), u"12"_s);
    EXPECT_EQ(GetJsonString(reply, "jpgname"), u"op12.jpg"_s);
    EXPECT_EQ(GetJsonString(reply, "name"), u"Анна Смирнова"_s);

    TSitesArray sites;
    ParseSites(reply, sites);
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0].id, u"3"_s);
    EXPECT_EQ(sites[0].site, u"shop.example.ru"_s);
    ASSERT_EQ(sites[0].department.size(), 2);
    EXPECT_EQ(sites[0].department[0].department, u"Продажи"_s);
    EXPECT_EQ(sites[0].department[1].department, u"Поддержка"_s);
    EXPECT_EQ(sites[1].id, u"8"_s); // a number, kept as written
    EXPECT_EQ(sites[1].site, u"blog.example.ru"_s);
    EXPECT_TRUE(sites[1].department.isEmpty());
}

TEST_F(ReaderTest, TypingReply) {
    // Filled with old values, and with a typing flag opposite to the one expected, so that a
    // member the reader passes over shows as a failure.
    TUserTyping typing{u"old"_s, u"old"_s, u"old"_s, u"old"_s, u"0"_s};
    ParseUserTyping(Fixture("typing-reply.json"), typing);
    EXPECT_EQ(typing.watch, u"https://shop.example.ru/catalog/sofas/42"_s);
    EXPECT_EQ(typing.onsitetime, u"13 мин"_s);
    EXPECT_EQ(typing.pageviews, u"8"_s);
    EXPECT_EQ(typing.visits, u"3"_s);
    EXPECT_EQ(typing.usrtyping, u"1"_s);
}

TEST_F(ReaderTest, HistoryReplyKeepsTheTexts) {
    TStartOTUD1 history;
    // History records keep message, time and side as separate texts. No block is drawn, and toop
    // stays the text "1" or "0".
    ParseHistory(Fixture("history-reply.json"), history);
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].msg, u"Добрый день! Подскажите по гарантии"_s);
    EXPECT_EQ(history[0].dtime, u"2020-06-29 15:02:11"_s);
    EXPECT_EQ(history[0].toop, u"1"_s);
    EXPECT_EQ(history[1].toop, u"0"_s);
    EXPECT_EQ(history[2].msg, u"Спасибо!"_s);
    EXPECT_EQ(history[2].toop, u"1"_s);
}

TEST_F(ReaderTest, MalformedUpdateRepliesAreRefusedWhole) {
    for (const char* name : {"update-reply-trailing-garbage.json", "update-reply-late-fault.json",
                             "update-reply-truncated.json"}) {
        SCOPED_TRACE(name);
        const QString reply = Fixture(name);
        // Each list starts with one blank record. Only then does the check for an empty list show
        // that the reader cleared it before failing, rather than leaving it alone.
        TOperators ops{TOperator{}};
        TUserDialog requests{TUserDialogEntry{}};
        // "ops" comes before the fault, and still nothing of it is taken.
        EXPECT_THROW(ParseOps(reply, ops), ReplyError);
        EXPECT_TRUE(ops.isEmpty());
        EXPECT_THROW(ParseRequestDialogs(reply, requests), ReplyError);
        EXPECT_TRUE(requests.isEmpty());
    }
}

TEST_F(ReaderTest, EveryCutOfTheUpdateReplyIsAnError) {
    const QString reply = Fixture("update-reply.json");
    // Runs from the empty text up to one character short of the whole, so each cut lacks at least
    // the closing brace. All four lists must refuse it, even when the list asked for lies complete
    // before the cut.
    for (qsizetype length = 0; length < reply.size(); ++length) {
        const QString cut = reply.left(length);
        TOperators ops;
        TUsersSB users;
        TUserDialog dialogs;
        EXPECT_THROW(ParseOps(cut, ops), ReplyError) << length;
        EXPECT_THROW(ParseUsers(cut, users), ReplyError) << length;
        EXPECT_THROW(ParseDialogs(cut, dialogs), ReplyError) << length;
        EXPECT_THROW(ParseRequestDialogs(cut, dialogs), ReplyError) << length;
    }
}

// The four lists of one tick share the work of checking a reply; each reply must still be read as
// itself, in any order, also after a list's reading stopped part-way through it.
TEST_F(ReaderTest, EachReplyIsReadAsItself) {
    const QString first = uR"({"ops":[{"id":"1","name":"Анна","jpgname":"","status":"В сети",)"
                          uR"("sitesdepts":[]}],"users":[]})"_s;
    // The two names are equally long and differ in one letter, so a reader that knew a reply again
    // by its length alone would hand out the wrong operator. The copy is needed because replace
    // changes the string it is called on.
    const QString second = QString(first).replace(u"Анна"_s, u"Инна"_s);
    // Well-formed JSON, but its one visitor has no members. Reading the users fails while reading
    // the operators from the same reply still works, which the steps below rely on.
    const QString broken = QString(first).replace(u"\"users\":[]"_s, u"\"users\":[{}]"_s);
    UpdateReplyReader reader;
    TOperators ops;
    TUsersSB users;

    // The users are asked for before the operators, against their order in the reply, so nothing
    // may depend on the lists being read in the order they are written.
    reader.ReadUsers(first, users);
    reader.ReadOps(first, ops);
    EXPECT_EQ(Flat(ops[0]), u"1|Анна||В сети|"_s);
    reader.ReadOps(second, ops);
    EXPECT_EQ(Flat(ops[0]), u"1|Инна||В сети|"_s);
    reader.ReadOps(first, ops);
    EXPECT_EQ(Flat(ops[0]), u"1|Анна||В сети|"_s);

    // Asked twice, because the second call meets a reply the reader has already seen. The failure
    // must come again and not turn into an empty or half-filled success.
    EXPECT_THROW(reader.ReadUsers(broken, users), ReplyError);
    EXPECT_THROW(reader.ReadUsers(broken, users), ReplyError);
    reader.ReadOps(broken, ops);
    EXPECT_EQ(Flat(ops[0]), u"1|Анна||В сети|"_s);
    // Without its last brace the reply is no whole JSON object, so the operators are refused as
    // well. The next call shows that this refusal does not stick to the reply that had been read
    // before.
    EXPECT_THROW(reader.ReadOps(broken.chopped(1), ops), ReplyError);
    reader.ReadOps(broken, ops);
    EXPECT_EQ(ops.size(), 1);
}

// Visitors that come back unchanged are taken from the last reply, so every reply in a run of
// changes, arrivals, departures and reorderings must still read exactly as itself.
TEST(VisitorReplies, EveryReplyOfARunReadsAsItselfWhateverItKeepsOfTheLast) {
    // Members not set here stay null strings. They still match the empty texts a reply gives back,
    // as QString treats null and empty as equal.
    const auto visitor = [](int id, const QString& time) {
        TUserSB usb;
        usb.id = id;
        usb.name = u"Гость %1"_s.arg(id);
        usb.ip = u"10.0.0.%1"_s.arg(id);
        usb.onsitetime = time;
        usb.dialogscnt = u"0"_s;
        return usb;
    };
    // Turns a list of records into the text of a reply, so each step below can compare what was
    // read with the very records it was written from.
    const auto reply = UsersReply;
    TUsersSB many;
    for (int id = 1; id <= 40; ++id)
        many << visitor(id, u"1 мин"_s);
    TUsersSB manyLater = many;
    // Each removal shifts the rest down by one, so these places do not take out neighbours.
    // Starting from ids 1 to 40, the visitors that go are 4, 6, 8, 24, 26, 28 and 30, which leaves
    // gaps with known visitors between them.
    for (int at : {3, 4, 5, 20, 21, 22, 23})
        manyLater.removeAt(at);
    manyLater.insert(10, visitor(99, u"0 мин"_s));
    // After seven removals and one arrival, place 30 holds visitor 37. So one reply has visitors
    // gone, one new and one changed, all among others that are as before.
    manyLater[30].onsitetime = u"2 мин"_s;

    const TUserSB a = visitor(1, u"1 мин"_s), b = visitor(2, u"1 мин"_s),
                  c = visitor(3, u"1 мин"_s), d = visitor(4, u"1 мин"_s),
                  x = visitor(5, u"0 мин"_s), y = visitor(6, u"0 мин"_s);
    TUserSB changedB = b;
    changedB.onsitetime = u"2 мин"_s;
    TUserSB sameTextOtherId = a;
    // Alike in each text and different only in the id, so a record may not be reused for its texts
    // alone.
    sameTextOtherId.id = 7;
    // The steps go through one reader, so each is read against what the step before left behind.
    // Moving or dropping a step changes what the next one tests: "back again", for example, only
    // means something after the empty list.
    const struct {
        const char* label;
        TUsersSB users;
    } run[] = {
        {"first", {a, b, c, d}},
        {"one changed", {a, changedB, c, d}},
        {"first gone", {changedB, c, d}},
        {"one came, one went", {x, changedB, d, y}},
        {"reordered", {d, y, x, changedB}},
        {"twice the same visitor", {d, d, x}},
        {"none", {}},
        {"back again", {a}},
        {"a copy of a known visitor but for the id", {a, sameTextOtherId}},
        {"many", many},
        {"several went and came in one reply", manyLater},
        {"all changed", {changedB, visitor(1, u"3 мин"_s), visitor(3, u"3 мин"_s)}},
    };
    UpdateReplyReader reader;
    TUsersSB users;
    for (const auto& step : run) {
        SCOPED_TRACE(step.label);
        reader.ReadUsers(reply(step.users), users);
        EXPECT_EQ(users, step.users);
    }
}

// A changed visitor takes the texts that read as before from its last record: each member that
// changed, however little, reads as it now comes.
TEST(VisitorReplies, AChangedVisitorsMembersReadAsTheyNowCome) {
    // The pairs sit where a comparison of old and new text is easily wrong. Some grow or shrink by
    // one letter, so one is the start of the other. Some differ only in the last letter, with and
    // without letters beyond ASCII before it. The two smileys share the first half of their
    // surrogate pair and differ in the second, and a smiley and "ab" are both two UTF-16 units
    // long.
    const struct {
        QString before;
        QString after;
    } cases[] = {
        {u"abc"_s, u"abcd"_s},
        {u"abcd"_s, u"abc"_s},
        {u"abc"_s, u"abd"_s},
        {u""_s, u"a"_s},
        {u"a"_s, u""_s},
        {u"Гость"_s, u"Гостья"_s},
        {u"Гостья"_s, u"Гость"_s},
        {u"id 7 Гость"_s, u"id 7 Гостя"_s},
        {u"id 7 Гость"_s, u"id 8 Гость"_s},
        {u"cafe"_s, u"café"_s},
        {u"смайл 😀"_s, u"смайл 😁"_s},
        {u"😀"_s, u"ab"_s},
        {u"ab"_s, u"😀"_s},
        {u"https://shop.ru/a/b"_s, u"https://shop.ru/a/c"_s},
        {u"https://shop.ru/a/bc"_s, u"https://shop.ru/a/b"_s},
        {u"https://shop.ru/кот"_s, u"https://shop.ru/кит"_s},
        {u"abcdefgh"_s, u"abcdefgi"_s},
        {u"abcdefghé"_s, u"abcdefghè"_s},
        {u"12 мин 31 сек"_s, u"12 мин 32 сек"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toStdString() + " to " + c.after.toStdString());
        TUserSB visitor;
        visitor.id = 7;
        // Both members start out with the same text and only the name changes later. The second
        // reading must then take one new text and one old one into the same record, without mixing
        // up the two.
        visitor.name = visitor.comment = c.before;
        visitor.onsitetime = u"1 мин"_s;
        // A new reader for each pair, so that its first reading knows no visitor and the second
        // knows just the one with the text before the change.
        UpdateReplyReader reader;
        TUsersSB users;
        reader.ReadUsers(UsersReply({visitor}), users);
        visitor.name = c.after; // the comment stays as it was
        reader.ReadUsers(UsersReply({visitor}), users);
        ASSERT_EQ(users.size(), 1);
        EXPECT_EQ(users.first().name, c.after);
        EXPECT_EQ(users.first().comment, c.before);
        EXPECT_EQ(users.first(), visitor);
    }
}

// However a visitor's members are written (in another order, twice, with members the console
// does not keep, as numbers, with escapes), a new visitor and a changed one read alike, as each
// member is looked for in turn: the first after "id", or from the start when none comes after.
TEST(VisitorReplies, AVisitorReadsAsItsMembersAreLookedForHoweverTheyAreWritten) {
    // The members from "phone" to "lastmsgtime", alike in all elements below. The name and the
    // last visit time are left to each case, since they stand on either side of this stretch.
    const QString rest = uR"("phone":"","email":"","comment":"","ip":"10.0.0.1","refferer":"",)"
                         uR"("urlsite":"a.ru","watch":"/","onsitetime":"1 мин","pageviews":"1",)"
                         uR"("visits":"1","dialogscnt":"0","opname":"","opjpg":"",)"
                         uR"("lastmsgtime":"")"_s;
    const struct {
        const char* label;
        QString element;
        QString name;
        QString visittime = u"t"_s;
    } cases[] = {
        {"as the service writes it",
         uR"({"id":"7","name":"Аня",)"_s + rest + uR"(,"lastvisittime":"t"})"_s, u"Аня"_s},
        {"the id last", uR"({"name":"Аня",)"_s + rest + uR"(,"lastvisittime":"t","id":7})"_s,
         u"Аня"_s},
        {"members it does not keep",
         uR"({"id":"7","a":1,"name":"Аня","b":null,"c":true,)"_s + rest +
             uR"(,"d":{"e":[1]},"lastvisittime":"t","f":"g"})"_s,
         u"Аня"_s},
        {"numbers, literals and escapes",
         uR"({"id":"7","name":12.50 ,)"_s + rest + uR"(,"lastvisittime":"\u0410\"\\"})"_s,
         u"12.50"_s, u"А\"\\"_s},
        {"null", uR"({"id":"7","name":null,)"_s + rest + uR"(,"lastvisittime":false})"_s, QString(),
         u"false"_s},
        {"a name twice",
         uR"({"id":"7","name":"Аня",)"_s + rest + uR"(,"lastvisittime":"t","name":"Оля"})"_s,
         u"Аня"_s},
        {"a name before the id and after it",
         uR"({"name":"Оля","id":"7","name":"Аня",)"_s + rest + uR"(,"lastvisittime":"t"})"_s,
         u"Аня"_s},
        {"a name only before the id",
         uR"({"name":"Оля","id":"7",)"_s + rest + uR"(,"lastvisittime":"t"})"_s, u"Оля"_s},
        {"the id twice",
         uR"({"id":"7","name":"Аня",)"_s + rest + uR"(,"lastvisittime":"t","id":"8"})"_s, u"Аня"_s},
        {"a name with an escape in its key",
         uR"({"id":"7","n\u0061me":"Оля","name":"Аня",)"_s + rest + uR"(,"lastvisittime":"t"})"_s,
         u"Аня"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each element is read twice by fresh readers: once as a new visitor, once after a reading
        // that left visitor 7 with another name and another visit time. Both ways must give the
        // same record.
        for (const bool changed : {false, true}) {
            UpdateReplyReader reader;
            TUsersSB users;
            if (changed) // read last time with other texts, the same id
                reader.ReadUsers(uR"({"users":[{"id":"7","name":"Оля",)"_s + rest +
                                     uR"(,"lastvisittime":"s"}]})"_s,
                                 users);
            reader.ReadUsers(u"{\"users\":["_s + c.element + u"]}"_s, users);
            ASSERT_EQ(users.size(), 1);
            EXPECT_EQ(users.first().id, 7);
            EXPECT_EQ(users.first().name, c.name);
            // The comparison above cannot tell a null string from an empty one, so this is checked
            // apart. A name written as null must come out as a null string.
            EXPECT_EQ(users.first().name.isNull(), c.name.isNull());
            EXPECT_EQ(users.first().visittime, c.visittime);
            EXPECT_EQ(users.first().onsitetime, u"1 мин"_s);
            EXPECT_EQ(users.first().urlto, u"a.ru"_s);
        }
    }
}

// What a reader tells changed from one reading to the next: the places of the visitors that came
// new or changed in any byte, and the ids of those who left; counted from its last reading, or
// from none after a reply it could not read.
TEST(VisitorReplies, EachReadingTellsWhoCameChangedOrLeftSinceTheLast) {
    // The visitor with this id, on the site so many minutes.
    using Visitor = std::pair<int, int>;
    // Only the id and the minutes vary between visitors. That keeps it plain which records count
    // as changed: those whose id is new or whose "onsitetime" is another.
    const auto reply = [](const QList<Visitor>& visitors) {
        QStringList users;
        for (const auto& [id, minutes] : visitors)
            users << uR"({"id":"%1","name":"","phone":"","email":"","comment":"",)"
                     uR"("ip":"10.0.0.1","refferer":"","urlsite":"a.ru","watch":"/",)"
                     uR"("onsitetime":"%2 мин","pageviews":"1","visits":"1","dialogscnt":"0",)"
                     uR"("opname":"","opjpg":"","lastmsgtime":"","lastvisittime":""})"_s.arg(id)
                         .arg(minutes);
        return u"{\"users\":["_s + users.join(u',') + u"]}"_s;
    };
    // In each step "changed" holds places in the new list and "left" holds ids from the old one.
    // Going from visitors 1, 4, 2 to 4, 2 with a later time for 2, place 1 has changed and id 1
    // has left. An id that stood twice before and is gone now is listed once, as with "everyone
    // left". A visitor read again because of a move is in "changed" but not in "left".
    const struct {
        const char* label;
        QList<Visitor> users; // none with unreadable: a reply whose "users" does not read
        QList<qsizetype> changed;
        QList<int32_t> left;
        bool unreadable = false;
        bool fromNone = false; // counted from no reading
    } run[] = {
        {"first", {{1, 1}, {2, 1}, {3, 1}}, {0, 1, 2}, {}, false, true},
        {"the same again", {{1, 1}, {2, 1}, {3, 1}}, {}, {}},
        {"one's time changed", {{1, 1}, {2, 2}, {3, 1}}, {1}, {}},
        {"the last left", {{1, 1}, {2, 2}}, {}, {3}},
        {"one came between", {{1, 1}, {4, 1}, {2, 2}}, {1}, {}},
        {"one left, one changed", {{4, 1}, {2, 3}}, {1}, {1}},
        // Looked for only near where it was, a visitor who moved past another is read again.
        {"reordered", {{2, 3}, {4, 1}}, {1}, {}},
        {"twice the same visitor", {{2, 3}, {2, 3}, {4, 1}}, {}, {}},
        {"twice, once changed", {{2, 3}, {2, 4}}, {1}, {4}},
        {"everyone left", {}, {}, {2}},
        {"back again", {{2, 4}, {5, 1}}, {0, 1}, {}},
        {"not readable", {}, {}, {}, true},
        {"after it, from none", {{2, 4}, {5, 1}}, {0, 1}, {}, false, true},
        {"all changed, all left", {{6, 1}, {7, 1}}, {0, 1}, {2, 5}},
    };
    UpdateReplyReader reader;
    TUsersSB users;
    // Zero stands for no reading. The first real number must be greater, so a reader's numbers
    // cannot be mistaken for it.
    quint64 lastReading = 0;
    for (const auto& step : run) {
        SCOPED_TRACE(step.label);
        VisitorChanges changes;
        if (step.unreadable) {
            // Valid JSON whose one visitor is a number. The step is skipped without moving
            // lastReading, as a failed reading gives the caller nothing to count from.
            EXPECT_THROW(reader.ReadUsers(u"{\"users\":[1]}"_s, users, changes), ReplyError);
            continue;
        }
        reader.ReadUsers(reply(step.users), users, changes);
        ASSERT_EQ(users.size(), step.users.size());
        EXPECT_EQ(changes.changed, step.changed);
        EXPECT_EQ(changes.left, step.left);
        EXPECT_GT(changes.reading, lastReading);
        // A caller that holds the result of reading "since" can apply the changes to it. Zero
        // tells it to take the whole list anew, which happens at the first reading and at the
        // first one after a failure.
        EXPECT_EQ(changes.since, step.fromNone ? 0 : lastReading);
        lastReading = changes.reading;
    }
}

// A reader keeps what it learnt of its own last reply, whoever else reads meanwhile: two readers
// taking turns (two consoles' cycles, a test beside the program) each read as a reader alone
// would, and each takes what came unchanged from its own last reply instead of reading it again.
TEST(UpdateReplyReaders, TwoTakingTurnsReadAsAloneAndKeepWhatEachKnows) {
    // The first arg call fills both places of %1, the id and the number in the name, and the
    // second one fills %2.
    const auto visitor = [](int id, int minutes) {
        return uR"({"id":"%1","name":"Гость %1","phone":"","email":"","comment":"",)"
               uR"("ip":"10.0.0.1","refferer":"","urlsite":"a.ru","watch":"/",)"
               uR"("onsitetime":"%2 мин","pageviews":"1","visits":"1","dialogscnt":"0",)"
               uR"("opname":"","opjpg":"","lastmsgtime":"","lastvisittime":""})"_s.arg(id)
                   .arg(minutes);
    };
    // Five visitors from firstId on; the first of them has been on the site so many minutes.
    const auto reply = [&visitor](const QString& op, int firstId, int minutes) {
        // Only the first visitor takes the given minutes, the other four have 1. Between the two
        // replies of a turn that one changes, and the other four and the operator come again
        // exactly as they were.
        QStringList users;
        for (int id = firstId; id < firstId + 5; ++id)
            users << visitor(id, id == firstId ? minutes : 1);
        return uR"({"ops":[{"id":"1","name":"%1","jpgname":"","status":"В сети",)"
               uR"("sitesdepts":[]}],"users":[)"_s.arg(op) +
               users.join(u',') + uR"(],"dialogs":[],"requestdialogs":[]})"_s;
    };
    // Each turn owns its reader together with the result it read, so what a reader keeps can be
    // compared with that reader's own earlier result.
    struct Turn {
        const char* name;
        QString first;
        QString later;
        UpdateReplyReader reader;
        UpdateReply read;
    };
    Turn turns[] = {{"shop", reply(u"Анна"_s, 1, 1), reply(u"Анна"_s, 1, 2), {}, {}},
                    {"clinic", reply(u"Инна"_s, 101, 1), reply(u"Инна"_s, 101, 3), {}, {}}};
    // Both readers read their first reply before either reads its second. If they shared one
    // memory, it would by then hold the clinic's reply, and the shop's reader would find nothing
    // of its own in it.
    for (Turn& turn : turns)
        turn.read = turn.reader.Read(turn.first);
    for (Turn& turn : turns) {
        SCOPED_TRACE(turn.name);
        // Keeps the first result alive while the second is read. The address comparisons below
        // depend on it: freed memory could be handed out again at the same address and make a new
        // text look like the old one.
        const UpdateReply before = std::move(turn.read);
        turn.read = turn.reader.Read(turn.later);
        // The same reply read with no earlier one known. It sets what the text must give, so that
        // reuse may save work but not change the outcome.
        const UpdateReply alone = ReadUpdateReply(turn.later);
        ASSERT_FALSE(turn.read.opsError || turn.read.usersError);
        ASSERT_EQ(turn.read.ops.size(), 1);
        EXPECT_EQ(Flat(turn.read.ops.at(0)), Flat(alone.ops.at(0)));
        EXPECT_EQ(turn.read.users, alone.users);

        // Equal addresses mean that both lists share one block of data, so the operators were
        // taken over and not built again. Calls to at() and constData() leave the sharing alone,
        // whereas operator[] on a non-const list could copy the data first and so spoil the check.
        EXPECT_EQ(turn.read.ops.constData(), before.ops.constData())
            << "the operators came as before: the list read then";
        ASSERT_EQ(turn.read.users.size(), 5);
        // Starts at 1 because visitor 0 is the one whose minutes changed.
        for (qsizetype unchanged = 1; unchanged < 5; ++unchanged)
            EXPECT_EQ(turn.read.users.at(unchanged).name.constData(),
                      before.users.at(unchanged).name.constData())
                << "visitor " << unchanged << " came as before: the record read then";
    }
}

// Visitors and operators that come again as they came last time are not checked again; a fault
// anywhere else, in a visitor or operator that changed or beside them, still refuses the reply.
TEST_F(ReaderTest, FaultsBesideWhatCameBeforeAreFound) {
    // The member "x" at the end is one the reader does not keep. Its value [1,2] gives the faults
    // below a place to sit in a visitor without touching a member that is read.
    const QString fields = uR"("name":"","phone":"","email":"","comment":"","ip":"","refferer":"",)"
                           uR"("urlsite":"","watch":"","onsitetime":"","pageviews":"","visits":"",)"
                           uR"("dialogscnt":"0","opname":"","opjpg":"","lastmsgtime":"",)"
                           uR"("lastvisittime":"","x":[1,2]})"_s;
    const QString a = uR"({"id":"1",)"_s + fields;
    const QString b = uR"({"id":"2",)"_s + fields;
    const QString op =
        uR"({"id":"7","name":"Анна","jpgname":"","status":"В сети","sitesdepts":[],"x":[1,2]})"_s;
    // The text in more goes in after the users, still inside the object, so it has to start with a
    // comma. An empty ops stands for the usual single operator.
    const auto reply = [&op](const QStringList& visitors, const QString& more = {},
                             const QString& ops = {}) {
        return u"{\"ops\":["_s + (ops.isEmpty() ? op : ops) + u"],\"users\":["_s +
               visitors.join(u',') + u"]"_s + more + u"}"_s;
    };
    const QString good = reply({a, b});
    const QString faults[] = {
        reply({a, QString(b).replace(u"[1,2]"_s, u"[1,]"_s)}),
        reply({a, QString(b).replace(u"[1,2]"_s, u"[tru]"_s)}),
        reply({a, b, QString(b).replace(u"\"2\""_s, u"\"3\",\"y\":nul"_s)}),
        reply({a, b}, uR"(,"users":[{"id":"3","x":[1,]}])"_s),
        reply({a, b}, uR"(,"ops":{"a":1,})"_s),
        reply({a, b, u"[1,]"_s}),
        reply({a, b}, {}, QString(op).replace(u"[1,2]"_s, u"[1,]"_s)),
        reply({a, b}, {}, op + u",{\"id\":nul}"_s),
        // Escapes are checked in every string, the keys' too; those without are not unescaped.
        reply({a, b, QString(b).replace(u"\"2\""_s, u"\"3\",\"y\":\"a\\qb\""_s)}),
        reply({a, b, QString(b).replace(u"\"2\""_s, u"\"3\",\"y\\q\":1"_s)}),
        reply({a, b, QString(b).replace(u"\"name\":\"\""_s, u"\"name\":\"a\\qb\""_s)}),
        reply({a, b, QString(b).replace(u"\"dialogscnt\":\"0\""_s, u"\"dialogscnt\":tru"_s)}),
        reply({a, b}, uR"(,"dialogs":["\ud800"])"_s),
        reply({a, b}, uR"(,"x":{"a\u00":1})"_s),
    };
    UpdateReplyReader reader;
    TUsersSB users;
    TOperators ops;
    // The good reply is read again before each fault, so the reader knows both visitors and the
    // operator each time. Both lists must refuse the reply, also when the fault lies in the other
    // one.
    for (const QString& fault : faults) {
        reader.ReadUsers(good, users);
        reader.ReadOps(good, ops);
        ASSERT_EQ(users.size(), 2);
        ASSERT_EQ(ops.size(), 1);
        EXPECT_THROW(reader.ReadUsers(fault, users), ReplyError) << fault.toStdString();
        EXPECT_THROW(reader.ReadOps(fault, ops), ReplyError) << fault.toStdString();
    }
}

// ---- Every reader against the same faults

enum class Reader { SignIn, Sites, Ops, Users, Dialogs, RequestDialogs, Typing, History };

// One row of the table that the tests for all readers run through: a label that also becomes part
// of the test's name, the reader to call and a reply it accepts.
struct ReaderCase {
    const char* name;
    Reader reader;
    QString validReply; // compact, every member the reader reads, one element per array
};

// The members that dialogs and chat requests have in common, without braces so that callers can
// add their own. It has to stay above the table of readers: objects of one source file are
// initialized in the order they are defined, and that table is built from this string.
const QString DialogHead =
    uR"("id":"4051","newmsgcnt":"2","name":"Игорь","phone":"+7 912","email":"i@example.ru",)"
    uR"("comment":"c","ip":"95.31.18.119","refferer":"https://ya.ru/","urlsite":"shop.ru",)"
    uR"("watch":"https://shop.ru/a","onsitetime":"1 мин","pageviews":"2","visits":"3",)"
    uR"("lastmsgtime":"2020-06-30 07:53:05")"_s;

// The messages are passed as raw JSON, so a caller can also put in a value of the wrong kind or a
// message with a bad time.
QString DialogsReply(const QString& msgs) {
    return uR"({"dialogs":[{)"_s + DialogHead + uR"(,"msgs":)"_s + msgs + u"}]}"_s;
}

// Adds "lastvisittime", which a chat request must have and a plain dialog may lack.
QString RequestsReply(const QString& msgs) {
    return uR"({"requestdialogs":[{)"_s + DialogHead +
           uR"(,"lastvisittime":"2020-06-30 07:40:11","msgs":)"_s + msgs + u"}]}"_s;
}

// Other tests lean on the exact wording here. Where there is a record id, it is written once as
// "id":"4051" so that it can be swapped for another value, and the name "Игорь" is replaced in the
// same way. Members the readers do not need must stay out, as one test takes each member away in
// turn and expects an error.
const ReaderCase Readers[] = {
    {"SignIn", Reader::SignIn, uR"({"cookies":"abc"})"_s},
    {"Sites", Reader::Sites,
     uR"({"sites":[{"id":"4051","site":"shop.ru","department":[{"department":"Продажи"}]}]})"_s},
    {"Ops", Reader::Ops,
     uR"({"ops":[{"id":"4051","name":"Анна","jpgname":"a.jpg","status":"В сети",)"
     uR"("sitesdepts":[{"domain":"shop.ru","depts":[{"dept":"Продажи"}]}]}]})"_s},
    {"Users", Reader::Users,
     uR"({"users":[{"id":"4051","name":"Игорь","phone":"+7 912","email":"i@example.ru",)"
     uR"("comment":"c","ip":"95.31.18.119","refferer":"https://ya.ru/","urlsite":"shop.ru",)"
     uR"("watch":"https://shop.ru/a","onsitetime":"1 мин","pageviews":"2","visits":"3",)"
     uR"("dialogscnt":"1","opname":"Анна","opjpg":"a.jpg","lastmsgtime":"2020-06-30 07:53:05",)"
     uR"("lastvisittime":"2020-06-30 07:40:11"}]})"_s},
    {"Dialogs", Reader::Dialogs, DialogsReply(uR"([{"dtime":"2020-06-30 07:53:05","msg":"a"}])"_s)},
    {"RequestDialogs", Reader::RequestDialogs,
     RequestsReply(uR"([{"dtime":"2020-06-30 07:53:05","toop":"1","msg":"a"}])"_s)},
    {"Typing", Reader::Typing,
     uR"({"usertyping":[{"watch":"w","onsitetime":"1 мин","pageviews":"2","visits":"3",)"
     uR"("usrtyping":"1"}]})"_s},
    {"History", Reader::History,
     uR"({"dialogs":[{"msg":"Алло","dtime":"2020-06-30 07:53:05","toop":"1"}]})"_s},
};

// GoogleTest picks this up by its name and argument, so a failing case is shown by its label.
void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.name;
}

// Hands out a reference into the table, so callers that want to edit the text must copy it first.
// A reader without a row stops the program, as there would be nothing to refer to.
const QString& ValidReply(Reader reader) {
    for (const ReaderCase& c : Readers) {
        if (c.reader == reader)
            return c.validReply;
    }
    std::abort();
}

// Calls the reader and drops what it read, for tests that only ask whether it throws. A kind added
// to the enum needs its own case here, or it would read nothing and its tests for errors would
// fail.
void Read(Reader reader, const QString& reply) {
    switch (reader) {
    case Reader::SignIn:
        GetJsonString(reply, "cookies");
        return;
    case Reader::Sites: {
        TSitesArray out;
        return ParseSites(reply, out);
    }
    case Reader::Ops: {
        TOperators out;
        return ParseOps(reply, out);
    }
    case Reader::Users: {
        TUsersSB out;
        return ParseUsers(reply, out);
    }
    case Reader::Dialogs: {
        TUserDialog out;
        return ParseDialogs(reply, out);
    }
    case Reader::RequestDialogs: {
        TUserDialog out;
        return ParseRequestDialogs(reply, out);
    }
    case Reader::Typing: {
        TUserTyping out;
        return ParseUserTyping(reply, out);
    }
    case Reader::History: {
        TStartOTUD1 out;
        return ParseHistory(reply, out);
    }
    }
}

using Spoiled = std::function<void(const QString& where, const QJsonValue& value)>;

// Calls spoiled with every copy of value that has exactly one thing wrong: a member left out,
// text where an array belongs, an array, object or null where the other belongs, an element that
// is no object.
void Spoil(const QJsonValue& value, const QString& where, const Spoiled& spoiled) {
    // Walks down the value and calls back once per fault, with the path to it as a label. For a
    // reply {"dialogs":[{"msg":"a"}]} the labels include "/dialogs missing", "/dialogs[0] as text"
    // and "/dialogs[0]/msg as array". Values that are neither object nor array have nothing inside
    // to spoil, so the walk ends there.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QString& key : object.keys()) {
            const QString at = where + u"/"_s + key;
            // Works on a copy of the object, so the faults do not add up: each result differs from
            // the original in this one member.
            const auto with = [&](const QJsonValue& changed) {
                QJsonObject copy = object;
                copy[key] = changed;
                return QJsonValue(copy);
            };
            QJsonObject without = object;
            without.remove(key);
            spoiled(at + u" missing"_s, without);
            // Null counts as a fault only where an array belongs. For a text member null is
            // allowed and reads as empty, so it is not tried there.
            if (object[key].isArray()) {
                spoiled(at + u" as text"_s, with(u"x"_s));
                spoiled(at + u" as null"_s, with(QJsonValue::Null));
            } else {
                spoiled(at + u" as array"_s, with(QJsonArray{u"x"_s}));
            }
            spoiled(at + u" as object"_s, with(QJsonObject{{u"x"_s, u"x"_s}}));
            // The deeper call hands back only the spoiled inner value, and the lambda puts it in
            // its place in this object. Each level on the way up does the same, so the first
            // caller gets a whole reply. The label is passed on untouched, as it already holds the
            // full path.
            Spoil(object[key], at,
                  [&](const QString& w, const QJsonValue& v) { spoiled(w, with(v)); });
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString at = where + u"["_s + QString::number(i) + u"]"_s;
            const auto with = [&](const QJsonValue& changed) {
                QJsonArray copy = array;
                copy[i] = changed;
                return QJsonValue(copy);
            };
            spoiled(at + u" as text"_s, with(u"x"_s));
            Spoil(array[i], at,
                  [&](const QString& w, const QJsonValue& v) { spoiled(w, with(v)); });
        }
    }
}

// Keeps the fixed zone of ReaderTest and adds the table row as the parameter.
class EveryReader : public ReaderTest, public testing::WithParamInterface<ReaderCase> {};

TEST_P(EveryReader, ReadsItsValidReply) {
    EXPECT_NO_THROW(Read(GetParam().reader, GetParam().validReply));
}

TEST_P(EveryReader, EveryMemberIsRequiredAndOfItsKind) {
    // The reply is taken apart and written out again by Qt, so the variants may have their members
    // in another order than the table does. The readers have to find the fault whatever the order.
    const QJsonDocument valid = QJsonDocument::fromJson(GetParam().validReply.toUtf8());
    ASSERT_TRUE(valid.isObject());
    // Guards the test itself. If Spoil handed out no variants, no expectation would run and the
    // test would pass without having checked anything. The smallest reply, with the single member
    // "cookies", gives exactly three.
    int variants = 0;
    Spoil(valid.object(), QString(), [&](const QString& where, const QJsonValue& reply) {
        ++variants;
        const QString text =
            QString::fromUtf8(QJsonDocument(reply.toObject()).toJson(QJsonDocument::Compact));
        EXPECT_THROW(Read(GetParam().reader, text), ReplyError) << where.toStdString();
    });
    EXPECT_GE(variants, 3); // at the least: member missing, as array, as object
}

TEST_P(EveryReader, RefusesWhatIsNotAWholeJsonObject) {
    const QString valid = GetParam().validReply;
    ASSERT_TRUE(valid.endsWith(u'}'));
    const QString tail = valid.chopped(1) + u",\"zz\":"_s; // a further member after those read
    const qsizetype deep = 100000;
    // The tails put the fault behind everything the reader needs, so a reader that stopped once it
    // had its members would wrongly accept them. In the last case the brackets match and the
    // syntax is right, so only the depth of nesting can refuse it. The two cases of pure nesting
    // would also bring down a parser that recursed without a limit.
    const struct {
        const char* label;
        QString reply;
    } faults[] = {
        {"not JSON", u"<html><body>502 Bad Gateway</body></html>"_s},
        {"empty", u""_s},
        {"blank", u" \r\n"_s},
        {"top-level array", u"["_s + valid + u"]"_s},
        {"top-level string", u"\"cookies\""_s},
        {"top-level number", u"42"_s},
        {"top-level null", u"null"_s},
        {"second document after it", valid + u" {}"_s},
        {"text after it", valid + u"\n<br />\n<b>Notice</b>: Undefined index"_s},
        {"syntax fault after the members read", tail + u"[1,]}"_s},
        {"bad literal after the members read", tail + u"tru}"_s},
        {"unterminated 20 MB string", tail + u"\""_s + QString(20 * 1024 * 1024, u'a')},
        {"100000 nested arrays", QString(deep, u'[')},
        {"100000 nested objects", u"{\"a\":"_s.repeated(deep)},
        {"too deep after the members read",
         tail + QString(deep, u'[') + QString(deep, u']') + u"}"_s},
    };
    for (const auto& fault : faults)
        EXPECT_THROW(Read(GetParam().reader, fault.reply), ReplyError) << fault.label;
    // Each shorter piece of the valid reply, from nothing up to all but the closing brace, must be
    // refused too.
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_THROW(Read(GetParam().reader, valid.left(length)), ReplyError) << "cut " << length;
}

// GoogleTest puts this label into the test's name, so labels in the table must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, EveryReader, testing::ValuesIn(Readers),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             return std::string(info.param.name);
                         });

// The dialogs and the chat requests are read from the first member of their name, as written,
// whatever else the reply holds before and after it.
TEST(DialogLists, TheFirstMemberOfTheNameIsReadAsItIsWritten) {
    const QString dialog = u"[{"_s + DialogHead + uR"(,"msgs":[]}])"_s;
    const QString request =
        u"[{"_s + DialogHead + uR"(,"lastvisittime":"2020-06-30 07:40:11","msgs":[]}])"_s;
    const struct {
        const char* label;
        QString reply;
        qsizetype dialogs; // -1: the reading fails
        qsizetype requests;
    } cases[] = {
        {"each once", uR"({"dialogs":%1,"requestdialogs":%2})"_s.arg(dialog, request), 1, 1},
        {"each twice, the first empty",
         uR"({"dialogs":[],"requestdialogs":[],"dialogs":%1,"requestdialogs":%2})"_s.arg(dialog,
                                                                                         request),
         0, 0},
        {"the first no array", uR"({"dialogs":"","dialogs":%1,"requestdialogs":{}})"_s.arg(dialog),
         -1, -1},
        {"a key written with an escape first",
         uR"({"dialog\u0073":[],"requestdialogs":%2,"dialogs":%1})"_s.arg(dialog, request), 1, 1},
        {"none", uR"({"users":[]})"_s, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // One reader is asked for both lists of the same reply, in the way a tick uses it, so a
        // failure in one list must not change what the other gives.
        UpdateReplyReader reader;
        TUserDialog dialogs;
        TUserDialog requests;
        if (c.dialogs < 0) {
            EXPECT_THROW(reader.ReadDialogs(c.reply, dialogs), ReplyError);
        } else {
            reader.ReadDialogs(c.reply, dialogs);
            EXPECT_EQ(dialogs.size(), c.dialogs);
        }
        if (c.requests < 0) {
            EXPECT_THROW(reader.ReadRequestDialogs(c.reply, requests), ReplyError);
        } else {
            reader.ReadRequestDialogs(c.reply, requests);
            ASSERT_EQ(requests.size(), c.requests);
            if (c.requests > 0) {
                EXPECT_EQ(requests.first().visittime, u"2020-06-30 07:40:11"_s);
            }
        }
        // A reader of its own for the reply reads the same.
        TUserDialog alone;
        if (c.dialogs >= 0) {
            ParseDialogs(c.reply, alone);
            EXPECT_EQ(alone.size(), c.dialogs);
        }
    }
}

TEST(ReplySize, ValidButOverTheCapIsRefused) {
    // The reply is well-formed and all ASCII, so its length in characters is its length in bytes:
    // the cap plus 14 for the braces, the key and the quotes. Nothing but its size can make it
    // fail.
    const QString reply = u"{\"cookies\":\""_s + QString(MaxJsonReplyBytes, u'a') + u"\"}"_s;
    EXPECT_THROW(GetJsonString(reply, "cookies"), ReplyError);
}

// ---- Text members

TEST(GetJsonString, ReadsTopLevelMembersAsText) {
    // Numbers come out in the spelling of the reply and not as a value printed again: -3.50 keeps
    // its zero and 1E5 its exponent, without the spaces or line ends around them. Null gives empty
    // text and no error. A member of the same name inside another object is passed over, even when
    // it comes first.
    const struct {
        const char* label;
        QString reply;
        QString text;
    } cases[] = {
        {"string", uR"({"cookies":"abc"})"_s, u"abc"_s},
        {"escapes decoded", uR"({"cookies":"a\"b\u0416\n"})"_s, u"a\"bЖ\n"_s},
        {"integer as written", uR"({"cookies":12})"_s, u"12"_s},
        {"decimal keeps its zero", uR"({"cookies": -3.50 ,"x":1})"_s, u"-3.50"_s},
        {"exponent as written", uR"({"cookies":1E5})"_s, u"1E5"_s},
        {"number before a line end", u"{\"cookies\":12\r\n}"_s, u"12"_s},
        {"null is empty", uR"({"cookies":null})"_s, u""_s},
        {"empty string", uR"({"cookies":""})"_s, u""_s},
        {"after other members", uR"({"a":[1,{"b":2}],"cookies":"c"})"_s, u"c"_s},
        {"the top level one, not a nested one", uR"({"x":{"cookies":"deep"},"cookies":"top"})"_s,
         u"top"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetJsonString(c.reply, "cookies"), c.text) << c.label;

    // With only the nested member there, the top level has none, and a missing member is an error
    // rather than empty text.
    EXPECT_THROW(GetJsonString(uR"({"x":{"cookies":"deep"}})"_s, "cookies"), ReplyError);
}

TEST(FixedText, CutsToCapacityInCharactersNeverInsideAPair) {
    const QString smile = u"\U0001F600"_s; // one character, two UTF-16 units
    // The first half of a surrogate pair with no second half after it. Such text is not valid
    // UTF-16, but cutting still has to give it a definite length.
    const QString loneHigh(QChar(0xD800));
    // Capacity counts characters, so the kept text can have more UTF-16 units than the capacity.
    // "abcd" and a smiley fit into 5 although they take 6 units. After "abcde" the smiley is the
    // sixth character and goes as a whole. A lone half counts as one character, so with capacity 2
    // the letter before it and the half itself are kept.
    const struct {
        QString text;
        qsizetype capacity;
        QString kept;
    } cases[] = {
        {u""_s, 5, u""_s},
        {u"abc"_s, 5, u"abc"_s},
        {u"abcde"_s, 5, u"abcde"_s},
        {u"abcdefg"_s, 5, u"abcde"_s},
        {u"abcd"_s + smile, 5, u"abcd"_s + smile},
        {u"abcde"_s + smile, 5, u"abcde"_s},
        {u"abc"_s + smile + u"x"_s, 4, u"abc"_s + smile},
        {smile + smile + smile, 2, smile + smile},
        {u"a"_s + loneHigh + u"bc"_s, 2, u"a"_s + loneHigh},
        {u"abc"_s, 0, u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutToCapacity(c.text, c.capacity), c.kept)
            << c.text.toStdString() << " / " << c.capacity;

    FixedText<5> count = u"123456"_s;
    EXPECT_EQ(count.text(), u"12345"_s);
    // A shorter text replaces the longer one completely. Nothing of "12345" may remain behind the
    // new value.
    count = u"42"_s;
    EXPECT_EQ(count.text(), u"42"_s);
}

TEST_F(ReaderTest, DialogFixedFieldsAreCutToTheirCapacity) {
    // Starts from the valid chat request, whose id and messages stay as they are. The request is
    // used and not the plain dialog because only it has "lastvisittime".
    QJsonObject dialog =
        QJsonDocument::fromJson(ValidReply(Reader::RequestDialogs).toUtf8())[u"requestdialogs"_s][0]
            .toObject();
    // Pairs each member's name in the reply with the field it must land in, some of which are
    // named differently: "refferer" goes to urlfrom, "urlsite" to urlto and "watch" to view. The
    // lambdas capture nothing and so fit into a plain function pointer.
    const struct {
        const char* member;
        qsizetype capacity; // 0: unbounded
        QString (*field)(const TUserDialogEntry&);
    } fields[] = {
        {"newmsgcnt", 5, [](const TUserDialogEntry& d) { return d.newmsgcnt.text(); }},
        {"name", 255, [](const TUserDialogEntry& d) { return d.name.text(); }},
        {"phone", 255, [](const TUserDialogEntry& d) { return d.phone.text(); }},
        {"email", 255, [](const TUserDialogEntry& d) { return d.email.text(); }},
        {"comment", 0, [](const TUserDialogEntry& d) { return d.comment; }},
        {"ip", 35, [](const TUserDialogEntry& d) { return d.ip.text(); }},
        {"refferer", 255, [](const TUserDialogEntry& d) { return d.urlfrom.text(); }},
        {"urlsite", 255, [](const TUserDialogEntry& d) { return d.urlto.text(); }},
        {"watch", 255, [](const TUserDialogEntry& d) { return d.view.text(); }},
        {"onsitetime", 15, [](const TUserDialogEntry& d) { return d.onsitetime.text(); }},
        {"pageviews", 15, [](const TUserDialogEntry& d) { return d.pageviews.text(); }},
        {"visits", 15, [](const TUserDialogEntry& d) { return d.visits.text(); }},
        {"lastmsgtime", 35, [](const TUserDialogEntry& d) { return d.msgtime.text(); }},
        {"lastvisittime", 35, [](const TUserDialogEntry& d) { return d.visittime.text(); }},
    };
    // A different letter per member, so a member stored in the wrong field shows.
    const auto letter = [](int i) { return QChar(char16_t(u'А' + i)); };
    // Each text is 300 letters long, more than the largest capacity of 255, so every bounded field
    // has something to cut.
    for (int i = 0; i < int(std::size(fields)); ++i)
        dialog[QString::fromUtf8(fields[i].member)] = QString(300, letter(i));
    const QString reply = QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"requestdialogs"_s, QJsonArray{dialog}}}).toJson());

    TUserDialog requests;
    ParseRequestDialogs(reply, requests);
    ASSERT_EQ(requests.size(), 1);
    for (int i = 0; i < int(std::size(fields)); ++i) {
        // For "ip" 35 letters remain of the 300. For "comment", with 0 in the table, all 300 must
        // come through.
        const qsizetype kept = fields[i].capacity ? fields[i].capacity : 300;
        EXPECT_EQ(fields[i].field(requests[0]), QString(kept, letter(i))) << fields[i].member;
    }
}

TEST_F(ReaderTest, FixedFieldsKeepWholeCharactersAndHugeTextIsCutNotRefused) {
    const QString smile = u"\U0001F600"_s;
    // With the smiley the name has exactly 255 characters but 256 UTF-16 units. The smiley must
    // stay whole and only the x behind it is dropped.
    const QString name254 = QString(254, u'Ж');
    TUserDialog dialogs;
    ParseDialogs(QString(DialogsReply(u"[]"_s))
                     .replace(u"\"Игорь\""_s, u"\""_s + name254 + smile + u"x\""_s),
                 dialogs);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].name.text(), name254 + smile);

    // A text far beyond the field's capacity is cut down to 255 letters like any other. Reading
    // into the list used before also shows that the earlier dialog is replaced and not added to.
    const QString huge(20 * 1024 * 1024, u'ы');
    ParseDialogs(QString(DialogsReply(u"[]"_s)).replace(u"\"Игорь\""_s, u"\""_s + huge + u"\""_s),
                 dialogs);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].name.text(), huge.left(255));

    TOperators ops;
    // Ten letters more than the 50 that the names of a site and a department can hold. Doubled, it
    // also makes a visitor's name of 120 letters, which must stay complete.
    const QString sixty = QString(60, u'д');
    ParseOps(uR"({"ops":[{"id":"1","name":"","jpgname":"","status":"","sitesdepts":[)"
             uR"({"domain":")"_s +
                 sixty + uR"(","depts":[{"dept":")"_s + sixty + uR"("}]}]}]})"_s,
             ops);
    ASSERT_EQ(ops.size(), 1);
    ASSERT_EQ(ops[0].sitesdepts.size(), 1);
    EXPECT_EQ(ops[0].sitesdepts[0].domain.text(), QString(50, u'д'));
    ASSERT_EQ(ops[0].sitesdepts[0].depts.size(), 1);
    EXPECT_EQ(ops[0].sitesdepts[0].depts[0].dept.text(), QString(50, u'д'));

    TUsersSB users;
    ParseUsers(QString(ValidReply(Reader::Users))
                   .replace(u"\"Игорь\""_s, u"\""_s + sixty + sixty + u"\""_s),
               users);
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].name, sixty + sixty); // visitor records are not fixed
}

// ---- Ids

TEST(Ids, NumberAndStringReadTheSameAndOnlyDecimalIntegersPass) {
    // The first member is the raw JSON value, quotes included where it is a string. Ids take an
    // optional minus and decimal digits within 32 bits: "007" reads as 7, while a plus sign, a
    // blank inside the quotes, a fraction or an exponent is refused. 2147483647 is the last number
    // accepted, and one more is an error rather than a wrapped value.
    const struct {
        QString written;
        std::optional<int32_t> id; // none: the reply is refused
    } cases[] = {
        {u"\"4051\""_s, 4051},
        {u"4051"_s, 4051},
        {u"4051 "_s, 4051},
        {u"\"-7\""_s, -7},
        {u"\"007\""_s, 7},
        {u"2147483647"_s, std::numeric_limits<int32_t>::max()},
        {u"\"-2147483648\""_s, std::numeric_limits<int32_t>::min()},
        {u"\"12a\""_s, {}},
        {u"\"1.0\""_s, {}},
        {u"1.0"_s, {}},
        {u"1e3"_s, {}},
        {u"\"\""_s, {}},
        {u"null"_s, {}},
        {u"true"_s, {}},
        {u"\"-\""_s, {}},
        {u"\"+12\""_s, {}},
        {u"\" 12\""_s, {}},
        {u"\"12 \""_s, {}},
        {u"\"99999999999\""_s, {}},
        {u"99999999999"_s, {}},
        {u"2147483648"_s, {}},
        {u"\"١٢\""_s, {}}, // digits, but not decimal ASCII ones
    };
    // Must match the wording in the table of valid replies. The count in the lambda below fails
    // when it does not, since replacing nothing would test the old id again.
    const QString idMember = u"\"id\":\"4051\""_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        const auto reply = [&](Reader reader) {
            QString text = ValidReply(reader);
            EXPECT_EQ(text.count(idMember), 1);
            return text.replace(idMember, u"\"id\":"_s + c.written);
        };
        TSitesArray sites;
        TOperators ops;
        TUsersSB users;
        TUserDialog dialogs;
        TUserDialog requests;
        // Sites are in this list as well. Their id is kept as text, yet it has to be a valid
        // number like the others.
        if (!c.id) {
            EXPECT_THROW(ParseSites(reply(Reader::Sites), sites), ReplyError);
            EXPECT_THROW(ParseOps(reply(Reader::Ops), ops), ReplyError);
            EXPECT_THROW(ParseUsers(reply(Reader::Users), users), ReplyError);
            EXPECT_THROW(ParseDialogs(reply(Reader::Dialogs), dialogs), ReplyError);
            EXPECT_THROW(ParseRequestDialogs(reply(Reader::RequestDialogs), requests), ReplyError);
            continue;
        }
        ParseSites(reply(Reader::Sites), sites);
        ParseOps(reply(Reader::Ops), ops);
        ParseUsers(reply(Reader::Users), users);
        ParseDialogs(reply(Reader::Dialogs), dialogs);
        ParseRequestDialogs(reply(Reader::RequestDialogs), requests);
        ASSERT_EQ(sites.size() + ops.size() + users.size() + dialogs.size() + requests.size(), 5);
        // A site's id stays text, as written.
        EXPECT_EQ(sites[0].id, c.written.trimmed().remove(u'"'));
        EXPECT_EQ(ops[0].id, *c.id);
        EXPECT_EQ(users[0].id, *c.id);
        EXPECT_EQ(dialogs[0].id, *c.id);
        EXPECT_EQ(requests[0].id, *c.id);
    }
}

// ---- Messages

TEST_F(ReaderTest, MessagesBecomeEscapedBlocksOfTheRightSide) {
    const QString time = u"2020-06-30 13:53:05"_s;
    // Builds a list with a single message. The first argument is JSON up to and including the last
    // colon, so it can bring several members along, and the second is the raw value that follows.
    const auto one = [](const char* member, const QString& value) {
        return uR"([{"dtime":"2020-06-30 07:53:05",)"_s + QString::fromUtf8(member) + value +
               u"}]"_s;
    };
    const struct {
        const char* label;
        QString reply;
        QString msgs;
    } cases[] = {
        {"no messages", DialogsReply(u"[]"_s), u""_s},
        {"markup stays text", DialogsReply(one(R"("msg":)", u"\"a<b>c\""_s)),
         VisitorBlock(time, u"a&lt;b&gt;c"_s)},
        {"escaped in JSON, still text", DialogsReply(one(R"("msg":)", uR"("\u003cb\u003ex")"_s)),
         VisitorBlock(time, u"&lt;b&gt;x"_s)},
        {"line break kept", DialogsReply(one(R"("msg":)", u"\"one<br>two\""_s)),
         VisitorBlock(time, u"one<br>two"_s)},
        {"quotes", DialogsReply(one(R"("msg":)", uR"("it's \"ok\" & fine")"_s)),
         VisitorBlock(time, u"it&#39;s &quot;ok&quot; &amp; fine"_s)},
        {"number as written", DialogsReply(one(R"("msg":)", u"15.50"_s)),
         VisitorBlock(time, u"15.50"_s)},
        {"midnight shows the date alone",
         DialogsReply(uR"([{"dtime":"2020-06-30 18:00:00","msg":"x"}])"_s),
         VisitorBlock(u"2020-07-01"_s, u"x"_s)},
        {"a dialog's toop is not read",
         DialogsReply(uR"([{"dtime":"2020-06-30 07:53:05","toop":"0","msg":"x"}])"_s),
         VisitorBlock(time, u"x"_s)},
        {"in order",
         DialogsReply(uR"([{"dtime":"2020-06-30 07:53:05","msg":"1"},)"
                      uR"({"dtime":"2020-06-30 08:00:00","msg":"2"}])"_s),
         VisitorBlock(time, u"1"_s) + VisitorBlock(u"2020-06-30 14:00:00"_s, u"2"_s)},
        {"toop \"1\"", RequestsReply(one(R"("msg":"x","toop":)", u"\"1\""_s)),
         VisitorBlock(time, u"x"_s)},
        {"toop 1", RequestsReply(one(R"("msg":"x","toop":)", u"1"_s)), VisitorBlock(time, u"x"_s)},
        {"toop \"0\"", RequestsReply(one(R"("msg":"x","toop":)", u"\"0\""_s)),
         OperatorBlock(time, u"x"_s)},
        {"toop empty", RequestsReply(one(R"("msg":"x","toop":)", u"\"\""_s)),
         OperatorBlock(time, u"x"_s)},
        {"toop null", RequestsReply(one(R"("msg":"x","toop":)", u"null"_s)),
         OperatorBlock(time, u"x"_s)},
        {"toop \"01\"", RequestsReply(one(R"("msg":"x","toop":)", u"\"01\""_s)),
         OperatorBlock(time, u"x"_s)},
        {"toop \"1 \"", RequestsReply(one(R"("msg":"x","toop":)", u"\"1 \""_s)),
         OperatorBlock(time, u"x"_s)},
        {"toop 2", RequestsReply(one(R"("msg":"x","toop":)", u"2"_s)), OperatorBlock(time, u"x"_s)},
    };
    for (const auto& c : cases) {
        TUserDialog dialogs;
        // Each case names its reader only through the reply it was built with, so the first key
        // decides which one to call.
        if (c.reply.startsWith(u"{\"dialogs\""_s))
            ParseDialogs(c.reply, dialogs);
        else
            ParseRequestDialogs(c.reply, dialogs);
        ASSERT_EQ(dialogs.size(), 1) << c.label;
        EXPECT_EQ(dialogs[0].msgs, c.msgs) << c.label;
    }
}

// Each message gets the offset of its own instant, and each reply reads the zone again.
TEST_F(ReaderTest, MessageTimesFollowTheZoneOfTheirInstant) {
    // The two messages are one second apart, on either side of the start of summer time in Berlin.
    // The first falls under one hour's offset and shows 01:59:59, the second under two hours' and
    // shows 03:00:00. One offset taken for the whole reply would get one of them wrong.
    const QString msgs = uR"([{"dtime":"2020-03-29 00:59:59","toop":"1","msg":"a"},)"
                         uR"({"dtime":"2020-03-29 01:00:00","toop":"1","msg":"b"}])"_s;
    ScopedTimeZone berlin("Europe/Berlin");
    TUserDialog dialogs;
    ParseDialogs(DialogsReply(msgs), dialogs);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].msgs, VisitorBlock(u"2020-03-29 01:59:59"_s, u"a"_s) +
                                   VisitorBlock(u"2020-03-29 03:00:00"_s, u"b"_s));

    ScopedEnvironment environment;
    // Only the variable is changed between two readings. At five and a half hours ahead the same
    // messages must now show 06:29:59 and 06:30:00, so an offset remembered from the first reply
    // would show here.
    environment.Set("TZ", "Asia/Kolkata"); // as when the system zone changes under the console
    ParseRequestDialogs(RequestsReply(msgs), dialogs);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].msgs, VisitorBlock(u"2020-03-29 06:29:59"_s, u"a"_s) +
                                   VisitorBlock(u"2020-03-29 06:30:00"_s, u"b"_s));
}

TEST_F(ReaderTest, BadMessageTimeIsAnError) {
    // Among these are a day and an hour that do not exist, 30 February and 24:00. They must be
    // refused, not rolled over into the next day. A time without seconds and one with a T in the
    // middle are refused as well, so only the one exact form is taken.
    for (const QString& dtime : {u"2020-06-30T07:53:05"_s, u""_s, u"2020-02-30 10:00:00"_s,
                                 u"2020-06-30 24:00:00"_s, u"2020-06-30 07:53"_s}) {
        const QString msgs = uR"([{"dtime":")"_s + dtime + uR"(","toop":"1","msg":"x"}])"_s;
        TUserDialog dialogs;
        EXPECT_THROW(ParseDialogs(DialogsReply(msgs), dialogs), ReplyError) << dtime.toStdString();
        EXPECT_THROW(ParseRequestDialogs(RequestsReply(msgs), dialogs), ReplyError)
            << dtime.toStdString();
    }
}

// ---- Typing

TEST(ParseUserTyping, LastElementWinsAndNoElementChangesNothing) {
    // Each member has a value of its own, so it shows which of them a reading has replaced and by
    // which element.
    const TUserTyping before{u"w0"_s, u"t0"_s, u"p0"_s, u"v0"_s, u"0"_s};
    TUserTyping typing = before;
    ParseUserTyping(
        uR"({"usertyping":[{"watch":"w1","onsitetime":"t1","pageviews":"p1","visits":"v1",)"
        uR"("usrtyping":"1"},{"watch":"w2","onsitetime":"t2","pageviews":"p2","visits":"v2",)"
        uR"("usrtyping":"0"}]})"_s,
        typing);
    EXPECT_EQ((QStringList{typing.watch, typing.onsitetime, typing.pageviews, typing.visits,
                           typing.usrtyping}),
              (QStringList{u"w2"_s, u"t2"_s, u"p2"_s, u"v2"_s, u"0"_s}));

    // Set back first, since the reading above has replaced the values. An empty list is a valid
    // reply that says nothing new, so the caller keeps what it had.
    typing = before;
    ParseUserTyping(uR"({"usertyping":[]})"_s, typing);
    EXPECT_EQ(typing.watch, before.watch);
    EXPECT_EQ(typing.usrtyping, before.usrtyping);

    // A reply without the list is an error, and here too the old values stay. That differs from
    // the readers of lists, which empty their output before they fail.
    EXPECT_THROW(ParseUserTyping(uR"({"users":[]})"_s, typing), ReplyError);
    EXPECT_EQ(typing.watch, before.watch);
    EXPECT_EQ(typing.usrtyping, before.usrtyping);
}

// ---- What stays after an error

TEST_F(ReaderTest, MissingListEmptiesTheOutput) {
    // The old record must be gone although the reply has no "ops" at all. After an error the
    // caller then holds no records that came from an earlier reply.
    TOperators ops{TOperator{7, u"old"_s, {}, {}, {}}};
    EXPECT_THROW(ParseOps(uR"({"users":[],"dialogs":[],"requestdialogs":[]})"_s, ops), ReplyError);
    EXPECT_TRUE(ops.isEmpty());

    TSitesArray sites{TSite{u"1"_s, u"old.ru"_s, {}}};
    EXPECT_THROW(ParseSites(uR"({"cookies":"0"})"_s, sites), ReplyError);
    EXPECT_TRUE(sites.isEmpty());
}

TEST_F(ReaderTest, RecordsReadBeforeTheFaultStay) {
    // The second operator has no "status". Members are read in the order id, name, jpgname,
    // status, so three of them are filled when the reading stops, and the old operator 99 is no
    // longer there.
    TOperators ops{TOperator{99, u"old"_s, {}, {}, {}}};
    EXPECT_THROW(
        ParseOps(
            uR"({"ops":[{"id":"1","name":"Анна","jpgname":"a.jpg","status":"В сети",)"
            uR"("sitesdepts":[]},{"id":"2","name":"Олег","jpgname":"o.jpg","sitesdepts":[]}]})"_s,
            ops),
        ReplyError);
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(Flat(ops[0]), u"1|Анна|a.jpg|В сети|"_s);
    EXPECT_EQ(Flat(ops[1]), u"2|Олег|o.jpg||"_s); // filled up to "status"

    // The same inside the nested lists.
    EXPECT_THROW(ParseOps(uR"({"ops":[{"id":"1","name":"Анна","jpgname":"a.jpg","status":"s",)"
                          uR"("sitesdepts":[{"domain":"a.ru","depts":[{"dept":"x"}]},)"
                          uR"({"domain":"b.ru","depts":[{"dept":"y"},{"dep":"z"}]}]}]})"_s,
                          ops),
                 ReplyError);
    ASSERT_EQ(ops.size(), 1);
    // The comma at the end is the department whose member is misspelt in the reply. Its record is
    // added before its name is read, so an empty one is left in the list.
    EXPECT_EQ(Flat(ops[0]), u"1|Анна|a.jpg|s|a.ru:x;b.ru:y,"_s);

    TSitesArray sites;
    EXPECT_THROW(
        ParseSites(uR"({"sites":[{"id":"3","site":"a.ru","department":[{"department":"Продажи"}]},)"
                   uR"({"id":"4","site":"b.ru","department":{}}]})"_s,
                   sites),
        ReplyError);
    // The second site has an object where its departments belong. It is in the list all the same,
    // with its id and name, as those are read first.
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0].department.size(), 1);
    EXPECT_EQ(sites[1].site, u"b.ru"_s);

    // Visitors too, whether they came before or not.
    const QString visitor =
        uR"({"id":"1","name":"Анна","phone":"","email":"","comment":"","ip":"10.0.0.1",)"
        uR"("refferer":"","urlsite":"","watch":"","onsitetime":"","pageviews":"","visits":"",)"
        uR"("dialogscnt":"0","opname":"","opjpg":"","lastmsgtime":"","lastvisittime":""})"_s;
    // Lacks "phone", which comes right after the name in the order of reading. The email that is
    // there is not reached.
    const QString partial = uR"({"id":"2","name":"Олег","email":""})"_s;
    TUsersSB users;
    // Done twice with the same texts, so that what may be remembered from the first round cannot
    // change what is left after the error in the second.
    for (int reading = 0; reading < 2; ++reading) {
        EXPECT_THROW(
            ParseUsers(u"{\"users\":["_s + visitor + u","_s + partial + u","_s + visitor + u"]}"_s,
                       users),
            ReplyError);
        ASSERT_EQ(users.size(), 2);
        EXPECT_EQ(users[0].ip, u"10.0.0.1"_s);
        EXPECT_EQ(users[1].id, 2);
        EXPECT_EQ(users[1].name, u"Олег"_s); // filled up to "phone"
        // A number in place of a visitor leaves no record, so one visitor remains here, against
        // two above where the broken element was at least an object. The visitor after the fault
        // is not read in either case.
        EXPECT_THROW(ParseUsers(u"{\"users\":["_s + visitor + u",7,"_s + visitor + u"]}"_s, users),
                     ReplyError);
        ASSERT_EQ(users.size(), 1);
        EXPECT_EQ(users[0].name, u"Анна"_s);
    }

    // A message that cannot be read leaves the dialog without the reply's blocks.
    TUserDialog dialogs;
    const QString good =
        uR"({)"_s + DialogHead + uR"(,"msgs":[{"dtime":"2020-06-30 07:53:05","msg":"a"}]})"_s;
    // Its first message is fine and only the second has a bad time. So the check for empty msgs at
    // the end shows that blocks already made are not handed over when a later message fails.
    const QString bad =
        uR"({)"_s + QString(DialogHead).replace(u"4051"_s, u"4052"_s) +
        uR"(,"msgs":[{"dtime":"2020-06-30 07:53:05","msg":"b"},{"dtime":"now","msg":"c"}]})"_s;
    EXPECT_THROW(ParseDialogs(u"{\"dialogs\":["_s + good + u","_s + bad + u"]}"_s, dialogs),
                 ReplyError);
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[0].msgs, VisitorBlock(u"2020-06-30 13:53:05"_s, u"a"_s));
    EXPECT_EQ(dialogs[1].id, 4052);
    // The members before the messages are read first and stay, so the dialog is there with its id
    // and times and lacks only its blocks.
    EXPECT_EQ(dialogs[1].msgtime.text(), u"2020-06-30 07:53:05"_s);
    EXPECT_TRUE(dialogs[1].msgs.isEmpty());
}

} // namespace
