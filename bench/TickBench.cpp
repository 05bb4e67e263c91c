// The user-interface thread's work for one update tick on the real pages (offscreen): reading the
// reply and applying it, with the repaint it causes. 2000 visitors whose time on the site changes
// every second, 100 operators, 50 open dialogs that all get a new message each tick.
//
// Prints the first tick (which makes every row), then the median and the worst of the ticks after.
#include "service/MessageBlocks.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "platform/FontStandIns.h"
#include "service/Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Visitors = 2000;
constexpr int Operators = 100;
constexpr int Dialogs = 50;
const QString Sites[] = {u"shop.example.com"_s, u"travel.example.org"_s, u"clinic.example.net"_s};

QString ServiceTime(int second) {
    return QDateTime(QDate(2026, 12, 17), QTime(9, 0, 0), Qt::UTC)
        .addSecs(second)
        .toString(u"yyyy-MM-dd hh:mm:ss"_s);
}

QJsonObject Visitor(int id, int second) {
    const int onSite = id % 600 + second;
    return {{u"id"_s, QString::number(id)},
            {u"name"_s, id % 3 ? u"Посетитель %1"_s.arg(id) : QString()},
            {u"phone"_s, QString()},
            {u"email"_s, QString()},
            {u"comment"_s, QString()},
            {u"ip"_s, u"10.0.%1.%2"_s.arg(id / 250).arg(id % 250)},
            {u"refferer"_s, u"https://search.example/?q=%1"_s.arg(id)},
            {u"urlsite"_s, Sites[id % 3]},
            {u"watch"_s, u"https://%1/catalog/item-%2"_s.arg(Sites[id % 3]).arg(id % 40)},
            {u"onsitetime"_s, u"%1 мин %2 сек"_s.arg(onSite / 60).arg(onSite % 60)},
            {u"pageviews"_s, QString::number(id % 9 + 1)},
            {u"visits"_s, QString::number(id % 4 + 1)},
            {u"dialogscnt"_s, QString::number(id % 7 == 0 ? 1 : 0)},
            {u"opname"_s, id < Dialogs ? u"Анна Петрова"_s : QString()},
            {u"opjpg"_s, QString()},
            {u"lastmsgtime"_s, QString()},
            {u"lastvisittime"_s, ServiceTime(second - id % 300)}};
}

QJsonObject Operator(int id) {
    QJsonArray sites;
    sites.append(QJsonObject{{u"domain"_s, Sites[id % 3]},
                             {u"depts"_s, QJsonArray{QJsonObject{{u"dept"_s, u"Продажи"_s}}}}});
    return {{u"id"_s, QString::number(1000 + id)},
            {u"name"_s, u"Оператор %1"_s.arg(id)},
            {u"jpgname"_s, QString()},
            {u"status"_s, id % 4 ? u"В сети"_s : u"Отошёл"_s},
            {u"sitesdepts"_s, sites}};
}

QJsonObject DialogMessages(int id, int second) {
    QJsonObject dialog = Visitor(id, second);
    dialog.insert(u"newmsgcnt"_s, u"1"_s);
    dialog.insert(u"lastmsgtime"_s, ServiceTime(second));
    dialog.insert(u"msgs"_s, QJsonArray{QJsonObject{
                                 {u"dtime"_s, ServiceTime(second)},
                                 {u"msg"_s, u"Сообщение %1 в секунду %2"_s.arg(id).arg(second)}}});
    return dialog;
}

QString Reply(int second) {
    QJsonArray ops;
    for (int id = 0; id < Operators; ++id)
        ops.append(Operator(id));
    QJsonArray users;
    for (int id = 0; id < Visitors; ++id)
        users.append(Visitor(id, second));
    QJsonArray dialogs;
    for (int id = 0; id < Dialogs; ++id)
        dialogs.append(DialogMessages(id, second));
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"ops"_s, ops},
                                                       {u"users"_s, users},
                                                       {u"dialogs"_s, dialogs},
                                                       {u"requestdialogs"_s, QJsonArray()}})
                                 .toJson(QJsonDocument::Compact));
}

struct TickTimes {
    double read = 0;  // the reply into its lists
    double apply = 0; // the pages, the dialogs and the repaint
    double Total() const { return read + apply; }
};

// One tick's work on this thread, in milliseconds.
TickTimes TimedTick(TForm4& form, const QString& text) {
    QElapsedTimer clock;
    clock.start();
    const UpdateReply reply = ReadUpdateReply(text);
    TickTimes times;
    times.read = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    form.ApplyUpdateReply(reply);
    QCoreApplication::processEvents();
    times.apply = double(clock.nsecsElapsed()) / 1e6;
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::RegisterFontStandIns();

    Session session;
    TForm4 form(session);
    form.EndProcess = [](int) {};
    for (int id = 0; id < Dialogs; ++id) {
        TUserDialogEntry dialog;
        dialog.id = id;
        dialog.newmsgcnt = u"1"_s;
        dialog.name = u"Посетитель %1"_s.arg(id);
        dialog.ip = u"10.0.0.1"_s;
        dialog.optypemsg = u"Здравствуйте"_s;
        dialog.innerHTML = chat::EmptyMarkup();
        dialog.msgtime = ServiceTime(0);
        dialog.visittime = ServiceTime(0);
        form.Tab()->InsertUserToDialogs(dialog);
    }
    form.Tab()->Panel14Click(form.Tab()->Dialogs()->Panels().front());
    form.Label4Click(); // the visitors page, whose rows are painted
    form.show();
    QCoreApplication::processEvents();

    constexpr int Ticks = 40;
    std::vector<QString> replies;
    for (int second = 1; second <= Ticks + 1; ++second)
        replies.push_back(Reply(second));
    std::printf("reply of %lld characters\n", qlonglong(replies.front().size()));

    const TickTimes first = TimedTick(form, replies.front());
    std::vector<double> totals, reads, applies;
    for (int tick = 1; tick <= Ticks; ++tick) {
        const TickTimes times = TimedTick(form, replies.at(tick));
        totals.push_back(times.Total());
        reads.push_back(times.read);
        applies.push_back(times.apply);
    }
    std::printf("first tick %.1f ms (reading %.1f ms)\n", first.Total(), first.read);
    std::printf(
        "next %d ticks: median %.1f ms (reading %.1f ms, applying %.1f ms), worst %.1f ms\n", Ticks,
        Median(totals), Median(reads), Median(applies),
        *std::max_element(totals.begin(), totals.end()));
    return 0;
}
