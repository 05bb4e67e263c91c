/*
 * Times the reading of an update reply from JSON text into lists, all four at once and one at a
 * time, and the turning of message times into local time. Small helpers write the JSON by hand,
 * from a quoted value up to the whole reply, and work out the values from an index and the tick,
 * so that runs can be compared. The input is built before the timed loops and stays out of the
 * results.
 */
#include "service/Readers.h"

#include "platform/TimeZone.h"
#include "service/LocalTime.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList FirstNames = {u"Анна"_s,  u"Дмитрий"_s, u"Ольга"_s,     u"Сергей"_s,
                                u"Мария"_s, u"Игорь"_s,   u"Екатерина"_s, u"Алексей"_s};
const QStringList LastNames = {u"Смирнова"_s, u"Кузнецов"_s, u"Попова"_s,
                               u"Волков"_s,   u"Соколова"_s, u"Морозов"_s};
const QStringList Departments = {u"Продажи"_s, u"Поддержка"_s, u"Доставка"_s, u"Бухгалтерия"_s};

// Adds the quotes but escapes nothing: a quote inside the value must come with its backslash, as
// in the messages of Dialog.
QString Text(const QString& value) {
    return u"\""_s + value + u"\""_s;
}

// The value goes in as it stands, so that numbers, null and arrays can be passed; a string has to
// go through Text first.
QString Member(const char* key, const QString& value) {
    return u"\""_s + QString::fromUtf8(key) + u"\":"_s + value;
}

// Eight first and six last names pair up into 24 full names, so Name(24) is Name(0) again. The
// index must not be negative.
QString Name(int i) {
    return FirstNames[i % FirstNames.size()] + u" "_s + LastNames[i % LastNames.size()];
}

// Counts minutes from 07:00 and varies the seconds: 125 gives 09:05:35. The hour stays valid up to
// minute 1019.
QString Time(int minute) {
    return u"2020-06-30 %1:%2:%3"_s.arg(7 + minute / 60, 2, 10, QChar(u'0'))
        .arg(minute % 60, 2, 10, QChar(u'0'))
        .arg((minute * 7) % 60, 2, 10, QChar(u'0'));
}

// Sizes vary with the index: an even operator has two sites with 2 and 3 departments, an odd one
// three sites with 3, 2 and 3.
QString Operator(int i) {
    QStringList sites;
    for (int s = 0; s < 2 + i % 2; ++s) {
        QStringList depts;
        for (int d = 0; d < 2 + (i + s) % 2; ++d)
            depts << u"{"_s + Member("dept", Text(Departments[(s + d) % Departments.size()])) +
                         u"}"_s;
        sites << u"{"_s + Member("domain", Text(u"site%1.example.ru"_s.arg(s))) + u","_s +
                     Member("depts", u"["_s + depts.join(u',') + u"]"_s) + u"}"_s;
    }
    return u"{"_s +
           QStringList{Member("id", Text(QString::number(100 + i))), Member("name", Text(Name(i))),
                       Member("jpgname", Text(u"op%1.jpg"_s.arg(100 + i))),
                       Member("status", Text(i % 3 ? u"В сети"_s : u"Отошёл"_s)),
                       Member("sitesdepts", u"["_s + sites.join(u',') + u"]"_s)}
               .join(u',') +
           u"}"_s;
}

// The visitor members that "users", "dialogs" and "requestdialogs" share.
QStringList VisitorMembers(int i, int tick) {
    // Every fifth id is a bare number and the rest are strings, so both forms are read: 5005, but
    // "5006". The time on the site is the one member that depends on the tick; at index 59 it goes
    // from 59 to 0. Dialog relies on the id being first.
    return {Member("id", i % 5 ? Text(QString::number(5000 + i)) : QString::number(5000 + i)),
            Member("name", Text(i % 4 ? Name(i + 3) : QString())),
            Member("phone", Text(u"+7 912 %1-00-00"_s.arg(100 + i % 900))),
            Member("email", Text(u"visitor%1@example.ru"_s.arg(i))),
            Member("comment", i % 7 ? u"null"_s : Text(u"Постоянный клиент"_s)),
            Member("ip", Text(u"95.31.%1.%2"_s.arg(i % 256).arg((i * 7) % 256))),
            Member("refferer", Text(u"https://yandex.ru/search/?text=диван+%1"_s.arg(i))),
            Member("urlsite", Text(u"site%1.example.ru"_s.arg(i % 3))),
            Member("watch", Text(u"https://site%1.example.ru/catalog/%2"_s.arg(i % 3).arg(i))),
            Member("onsitetime", Text(u"%1 мин"_s.arg((i + tick) % 60))),
            Member("pageviews", QString::number(1 + i % 20)),
            Member("visits", Text(QString::number(1 + i % 9)))};
}

QString Visitor(int i, int tick) {
    QStringList members = VisitorMembers(i, tick);
    // Odd visitors have an operator, whose picture is one of those the hundred operators of the
    // reply carry; for even ones both members are empty strings.
    members << Member("dialogscnt", Text(QString::number(i % 4)))
            << Member("opname", Text(i % 2 ? Name(i) : QString()))
            << Member("opjpg", Text(i % 2 ? u"op%1.jpg"_s.arg(100 + i % 100) : QString()))
            << Member("lastmsgtime", Text(Time(i % 300)))
            << Member("lastvisittime", Text(Time(i % 290)));
    return u"{"_s + members.join(u',') + u"}"_s;
}

// A request differs from an open dialog by its last visit time and by a "toop" in each message.
// The last message time is a minute past the final message: 20 messages end at 07:19:13, and the
// member says 07:20:20.
QString Dialog(int i, int messages, bool request, int tick) {
    QStringList members = VisitorMembers(i, tick);
    members.insert(1, Member("newmsgcnt", Text(QString::number(i % 7))));
    members << Member("lastmsgtime", Text(Time(messages)));
    if (request)
        members << Member("lastvisittime", Text(Time(0)));
    QStringList msgs;
    for (int m = 0; m < messages; ++m) {
        QStringList message{Member("dtime", Text(Time(m)))};
        if (request)
            message << Member("toop", Text(m % 2 ? u"1"_s : u"0"_s));
        // Every third message, from the first on, holds markup, a bare ampersand and quotes. The
        // backslashes are doubled for C++, so that the JSON keeps one before each quote.
        message << Member("msg", Text(m % 3 ? u"Здравствуйте! Подскажите, есть ли доставка в "
                                              u"Химки?<br>Заказ №%1"_s.arg(m)
                                            : u"Цена <b>со скидкой</b> & \\\"бонусы\\\""_s));
        msgs << u"{"_s + message.join(u',') + u"}"_s;
    }
    members << Member("msgs", u"["_s + msgs.join(u',') + u"]"_s);
    return u"{"_s + members.join(u',') + u"}"_s;
}

// One update reply of a busy account, the same on every run for the same tick; the time on the
// site of every visitor moves on from tick to tick.
QString BusyUpdateReply(int tick) {
    // The four counts are repeated in the check of WholeUpdateReply and must change with it.
    // Dialogs reuse the ids of the first 50 users; requests start at 6000, past the last user.
    QStringList ops, users, dialogs, requests;
    for (int i = 0; i < 100; ++i)
        ops << Operator(i);
    for (int i = 0; i < 1000; ++i)
        users << Visitor(i, tick);
    for (int i = 0; i < 50; ++i)
        dialogs << Dialog(i, 20, false, tick);
    for (int i = 0; i < 10; ++i)
        requests << Dialog(1000 + i, 5, true, tick);
    return u"{"_s +
           QStringList{Member("ops", u"["_s + ops.join(u',') + u"]"_s),
                       Member("users", u"["_s + users.join(u',') + u"]"_s),
                       Member("dialogs", u"["_s + dialogs.join(u',') + u"]"_s),
                       Member("requestdialogs", u"["_s + requests.join(u',') + u"]"_s)}
               .join(u',') +
           u"}"_s;
}

// The four lists of one update tick, read by the cycle's reader; every tick brings a reply unlike
// the one before.
void WholeUpdateReply(benchmark::State& state) {
    const QString replies[] = {BusyUpdateReply(0), BusyUpdateReply(1)};
    UpdateReplyReader reader;
    UpdateReply read;
    int tick = 0;
    for (auto _ : state) {
        read = reader.Read(replies[tick++ % 2]);
        benchmark::DoNotOptimize(read.requests.data());
    }
    // Checked once, on the last reply read, so that a slip in the generated JSON fails the run
    // instead of giving a fast time for a partial read.
    if (read.ops.size() != 100 || read.users.size() != 1000 || read.dialogs.size() != 50 ||
        read.requests.size() != 10)
        state.SkipWithError("the generated reply did not read back whole");
    // Counted in UTF-8, where a Cyrillic letter takes two bytes. The first reply stands for both;
    // the second is two bytes longer.
    const qsizetype bytes = replies[0].toUtf8().size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["reply_kB"] = double(bytes) / 1024;
}
BENCHMARK(WholeUpdateReply)->Unit(benchmark::kMillisecond);

// One list alone over a reply its reader has read before, to see where the time of a tick goes.
template <typename List, void (UpdateReplyReader::*Read)(const ReplyText&, List&)>
void OneReader(benchmark::State& state) {
    const QString reply = BusyUpdateReply(0);
    UpdateReplyReader reader;
    List out;
    for (auto _ : state) {
        (reader.*Read)(reply, out);
        benchmark::DoNotOptimize(out.data());
    }
}
// The reader is a template argument and must match the list type. Dialogs and requests share one
// type, so there the method alone tells them apart.
BENCHMARK(OneReader<TOperators, &UpdateReplyReader::ReadOps>)->Unit(benchmark::kMillisecond);
BENCHMARK(OneReader<TUsersSB, &UpdateReplyReader::ReadUsers>)->Unit(benchmark::kMillisecond);
BENCHMARK(OneReader<TUserDialog, &UpdateReplyReader::ReadDialogs>)->Unit(benchmark::kMillisecond);
BENCHMARK(OneReader<TUserDialog, &UpdateReplyReader::ReadRequestDialogs>)
    ->Unit(benchmark::kMillisecond);

// The message times of one busy reply turned into local time, in the zone the run is given (TZ):
// with summer time the C library works out the offset of every instant.
void LocalTimeOfMessages(benchmark::State& state) {
    // As many times as the busy reply has messages: 50 dialogs of 20 and 10 requests of 5. They
    // repeat after 300 values, the last being 11:59:53.
    QStringList times;
    for (int m = 0; m < 1050; ++m)
        times << Time(m % 300);
    // Loaded once, ahead of the loop, so that the conversions are timed without it.
    platform::ReloadLocalZone();
    for (auto _ : state) {
        for (const QString& time : times)
            benchmark::DoNotOptimize(ToLocalTimeInLoadedZone(time));
    }
    state.SetItemsProcessed(state.iterations() * times.size());
}
BENCHMARK(LocalTimeOfMessages)->Unit(benchmark::kMicrosecond);

} // namespace
