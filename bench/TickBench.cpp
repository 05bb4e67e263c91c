// The work of one update tick on the real pages (offscreen): reading the reply (written by the
// stand-in service's own writer, with its members in the service's order; receiving it
// into the request's kept buffers and decoding it from brotli as a request does, checking that it
// is UTF-8, reading its lists), which the console does on a request thread, and applying it with
// the repaint it causes, on the user-interface thread. 100 operators and 50 open dialogs, in four
// cases:
//   present: 2000 visitors whose time on the site changes every second, all 50 dialogs get a
//            new message each tick;
//   steady:  2000 visitors whose time on the site is counted in minutes, so about one in sixty
//            (2 %) changes per tick, one dialog gets a new message each tick;
//   large:   the steady case with 10 000 visitors;
//   coming:  the steady case in which each tick the 20 longest on the site leave and 20 come, and
//            of the ten chat requests waiting the oldest goes and a new one comes.
//
// `tick_bench steady` runs one case. Prints, per case, the first tick (which makes every row), then
// the median and the worst of the ticks after; in brackets the processor time of this thread, which
// a busy machine does not inflate as it does the elapsed time.
#include "service/MessageBlocks.h"
#include "chat/ChatTab.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "platform/FontStandIns.h"
#include "platform/FreedMemory.h"
#include "service/ServiceClient.h"
#include "service/Session.h"

#include "ReplyCompression.h"
#include "ReplyDocuments.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Operators = 100;
constexpr int Dialogs = 50;
constexpr devservice::ContentCoding ReplyCoding = devservice::ContentCoding::Brotli;
const QString Sites[] = {u"shop.example.com"_s, u"travel.example.org"_s, u"clinic.example.net"_s};

struct Case {
    const char* name;
    int visitors;
    bool everySecond;    // every visitor's time changes each tick, and every dialog gets a message
    bool coming = false; // visitors and chat requests come and go
};

// In the coming case, per tick: the visitors who leave and come, and of the newcomers the one who
// asks for a chat, whose request waits this many ticks.
constexpr int VisitorsComing = 20;
constexpr int RequestTicks = 10;

QString ServiceTime(int second) {
    return QDateTime(QDate(2026, 12, 17), QTime(9, 0, 0), Qt::UTC)
        .addSecs(second)
        .toString(u"yyyy-MM-dd hh:mm:ss"_s);
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

devservice::VisitorView Visitor(int id, int second, bool everySecond) {
    // Seconds on the site: counted per second, or in whole minutes that each visitor passes at
    // its own second.
    const int onSite = everySecond ? id % 600 + second : id % 60 + second + 60 * (id % 30);
    const QString onSiteText = everySecond ? u"%1 мин %2 сек"_s.arg(onSite / 60).arg(onSite % 60)
                                           : u"%1 мин"_s.arg(onSite / 60);
    devservice::VisitorView visitor;
    visitor.id = std::to_string(id);
    visitor.name = id % 3 ? Utf8(u"Посетитель %1"_s.arg(id)) : std::string();
    visitor.ip = Utf8(u"10.0.%1.%2"_s.arg(id / 250).arg(id % 250));
    visitor.refferer = Utf8(u"https://search.example/?q=%1"_s.arg(id));
    visitor.urlsite = Utf8(Sites[id % 3]);
    visitor.watch = Utf8(u"https://%1/catalog/item-%2"_s.arg(Sites[id % 3]).arg(id % 40));
    visitor.onsitetime = Utf8(onSiteText);
    visitor.pageviews = std::to_string(id % 9 + 1);
    visitor.visits = std::to_string(id % 4 + 1);
    visitor.dialogscnt = std::to_string(id % 7 == 0 ? 1 : 0);
    visitor.opname = id < Dialogs ? Utf8(u"Анна Петрова"_s) : std::string();
    visitor.lastvisittime = Utf8(ServiceTime((everySecond ? second : 0) - id % 300));
    return visitor;
}

devservice::OperatorView Operator(int id) {
    devservice::OperatorView op;
    op.id = std::to_string(1000 + id);
    op.name = Utf8(u"Оператор %1"_s.arg(id));
    op.status = Utf8(id % 4 ? u"В сети"_s : u"Отошёл"_s);
    op.sitesdepts = {{Utf8(Sites[id % 3]), {Utf8(u"Продажи"_s)}}};
    return op;
}

devservice::DialogView DialogMessages(int id, int second, bool everySecond) {
    devservice::DialogView dialog;
    dialog.visitor = Visitor(id, second, everySecond);
    dialog.visitor.lastmsgtime = Utf8(ServiceTime(second));
    dialog.newmsgcnt = std::to_string(1);
    dialog.msgs = {{Utf8(ServiceTime(second)),
                    Utf8(u"Сообщение %1 в секунду %2"_s.arg(id).arg(second)), true}};
    return dialog;
}

// Written by the stand-in service's own writer, with its members in the order the service sends
// them.
QByteArray Reply(const Case& c, int second) {
    devservice::UpdateView view;
    for (int id = 0; id < Operators; ++id)
        view.ops.push_back(Operator(id));
    // The longest on the site first; each tick's newcomers after the others.
    const int first = c.coming ? second * VisitorsComing : 0;
    const int end = first + c.visitors;
    for (int id = first; id < end; ++id) {
        view.users.push_back(Visitor(id, second, c.everySecond));
        // The first newcomer of each of the last ticks waits for an answer.
        if (c.coming && id >= end - RequestTicks * VisitorsComing && id % VisitorsComing == 0) {
            view.users.back().dialogscnt = "1";
            devservice::DialogView request;
            request.visitor = view.users.back();
            request.visitor.lastmsgtime = Utf8(ServiceTime(second));
            request.newmsgcnt = "1";
            request.msgs = {
                {Utf8(ServiceTime(second)), Utf8(u"Здравствуйте, есть вопрос"_s), true}};
            view.requestdialogs.push_back(request);
        }
    }
    for (int id = 0; id < Dialogs; ++id) {
        if (c.everySecond || id == second % Dialogs)
            view.dialogs.push_back(DialogMessages(id, second, c.everySecond));
    }
    const std::string json = devservice::UpdateReplyJson(view);
    return QByteArray(json.data(), qsizetype(json.size()));
}

// The reply as the stand-in service sends it to the console, which takes every coding libcurl
// knows: brotli.
struct Packed {
    QByteArray bytes;
    qsizetype plainSize = 0;
};

Packed Encoded(const QByteArray& plain) {
    const std::optional<std::string> encoded = devservice::EncodeBody(
        std::string_view(plain.constData(), size_t(plain.size())), ReplyCoding);
    if (!encoded)
        throw std::runtime_error("the reply does not encode");
    return {QByteArray(encoded->data(), qsizetype(encoded->size())), plain.size()};
}

struct TickTimes {
    double read = 0;  // receiving and decoding the reply, and reading it into its lists
    double apply = 0; // the pages, the dialogs and the repaint
    double cpuRead = 0;
    double cpuApply = 0;
    double Total() const { return read + apply; }
    double CpuTotal() const { return cpuRead + cpuApply; }
};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One tick's work, in milliseconds; the reader is the cycle's, kept from tick to tick.
TickTimes TimedTick(TForm4& form, UpdateReplyReader& reader, const Packed& reply) {
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = ThreadCpuMs();
    // Received, decoded and padded in the kept buffers a request uses.
    const UpdateReply read =
        reader.Read(ReplyAsReceived("/update", reply.bytes, devservice::CodingName(ReplyCoding),
                                    "application/json; charset=utf-8"));
    TickTimes times;
    times.read = double(clock.nsecsElapsed()) / 1e6;
    const double cpuRead = ThreadCpuMs();
    times.cpuRead = cpuRead - cpuStart;
    clock.restart();
    form.ApplyUpdateReply(read);
    QCoreApplication::processEvents();
    times.apply = double(clock.nsecsElapsed()) / 1e6;
    times.cpuApply = ThreadCpuMs() - cpuRead;
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void Run(const Case& c) {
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
        form.findChild<ChatTab*>()->InsertUserToDialogs(dialog);
    }
    // The first dialog listed is shown.
    form.findChild<ChatTab*>()->SelectDialogOf(0);
    form.Label4Click(); // the visitors page, whose rows are painted
    form.show();
    QCoreApplication::processEvents();

    constexpr int Ticks = 40;
    std::vector<Packed> replies;
    for (int second = 1; second <= Ticks + 1; ++second) {
        replies.push_back(Encoded(Reply(c, second)));
    }
    std::printf("%s: %d visitors, reply of %lld bytes, %lld compressed\n", c.name, c.visitors,
                qlonglong(replies.front().plainSize), qlonglong(replies.front().bytes.size()));

    UpdateReplyReader reader;
    const TickTimes first = TimedTick(form, reader, replies.front());
    std::vector<double> totals, reads, applies, cpuTotals, cpuReads, cpuApplies;
    for (int tick = 1; tick <= Ticks; ++tick) {
        const TickTimes times = TimedTick(form, reader, replies.at(tick));
        totals.push_back(times.Total());
        reads.push_back(times.read);
        applies.push_back(times.apply);
        cpuTotals.push_back(times.CpuTotal());
        cpuReads.push_back(times.cpuRead);
        cpuApplies.push_back(times.cpuApply);
    }
    std::printf("  first tick %.1f ms (reading %.1f ms, applying %.1f ms) [%.1f ms: %.1f + %.1f]\n",
                first.Total(), first.read, first.apply, first.CpuTotal(), first.cpuRead,
                first.cpuApply);
    std::printf("  next %d ticks: median %.1f ms (reading %.1f ms, applying %.1f ms), worst %.1f "
                "ms [median %.1f ms: %.1f + %.1f]\n",
                Ticks, Median(totals), Median(reads), Median(applies),
                *std::max_element(totals.begin(), totals.end()), Median(cpuTotals),
                Median(cpuReads), Median(cpuApplies));
}

} // namespace

int main(int argc, char** argv) {
    platform::UseTheConsolesMemorySettings();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::RegisterFontStandIns();

    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    for (const Case& c : {Case{"present", 2000, true}, Case{"steady", 2000, false},
                          Case{"large", 10000, false}, Case{"coming", 2000, false, true}}) {
        if (only.isEmpty() || only == c.name)
            Run(c);
    }
    return 0;
}
