// The visitors page under a full reply: the first tick that makes every row, and the ticks
// after it that find every visitor unchanged. The scroll box is shown, so laying out and
// painting what it shows is part of the cost.
#include "PageSheets.h"

#include "pages/PictureService.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The values follow from the id alone, so the same count gives equal replies. The remainders mix
// the rows: ids divisible by 4 have no name, those divisible by 3 have a dialog, those divisible
// by 5 an operator.
TUsersSB Reply(int count) {
    TUsersSB reply;
    for (int id = 1; id <= count; ++id) {
        TUserSB usb;
        usb.id = id;
        usb.name = id % 4 == 0 ? QString() : u"Посетитель %1"_s.arg(id);
        usb.ip = u"10.0.%1.%2"_s.arg(id / 256).arg(id % 256);
        usb.urlto = u"shop.example"_s;
        usb.view = u"/catalog/item-%1.html"_s.arg(id);
        usb.onsitetime = u"00:%1:00"_s.arg(id % 60, 2, 10, QChar(u'0'));
        usb.pageviews = QString::number(id % 9 + 1);
        usb.visits = u"1"_s;
        usb.dialogscnt = id % 3 == 0 ? u"1"_s : u"0"_s;
        usb.opname = id % 5 == 0 ? u"Анна"_s : QString();
        usb.visittime = u"2024-03-01 09:59:%1"_s.arg(id % 60, 2, 10, QChar(u'0'));
        reply << usb;
    }
    return reply;
}

struct Page {
    Page() {
        // A fixed clock, at most a minute after the visit times that Reply writes.
        page.Now = [] { return u"2024-03-01 10:00:00"_s; };
        page.EndFilterMenus();
        // constLast and constFirst need a non-empty list, so both menus must have their actions by
        // here.
        page.UsersSites->actions().constLast()->trigger();
        page.AllUsers->actions().constFirst()->trigger();
        page.ScrollBox4->setGeometry(0, 0, 940, 600);
        sheet->resize(940, 600);
        sheet->show();
        // Handles the events of the first showing now, so that they do not fall into a timed tick.
        QCoreApplication::processEvents();
    }

    void Tick(const TUsersSB& reply) {
        page.ShowVisitors(reply); // as the update cycle's tick does
        // No event loop runs between ticks, so posted work such as layout requests is delivered
        // here.
        QCoreApplication::sendPostedEvents();
        page.RowsView->repaint(page.RowsView->visibleRegion());
    }

    // page is given sheet and pictures, so it is declared last: built after them, destroyed before
    // them.
    std::unique_ptr<QWidget> sheet = PageTabSheet({"Label25", "Label26"}, "ScrollBox4");
    PictureService pictures;
    VisitorsPage page{sheet.get(), {}, {}, pictures};
};

void FirstTick(benchmark::State& state) {
    const TUsersSB reply = Reply(int(state.range(0)));
    for (auto _ : state) {
        // Each iteration needs a page without rows; building and destroying it stay outside the
        // timing.
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        state.ResumeTiming();
        page->Tick(reply);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstTick)->Arg(2000)->Unit(benchmark::kMillisecond);

void UnchangedTick(benchmark::State& state) {
    const TUsersSB reply = Reply(int(state.range(0)));
    Page page;
    // Makes the rows before the timing starts.
    page.Tick(reply);
    for (auto _ : state)
        page.Tick(reply);
}
BENCHMARK(UnchangedTick)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
