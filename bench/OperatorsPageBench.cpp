// The operators page rebuilt as every tick rebuilds it: 100 operators whose pictures came from
// the stand-in service and are cached, the reply unchanged or with one status changed. Each
// iteration includes painting what the rebuild changed.
#include "DemoData.h"
#include "DevService.h"
#include "PageSheets.h"

#include "pages/OperatorGrid.h"
#include "pages/OperatorsPage.h"
#include "pages/PictureService.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The names the reply gives out and ShownPage waits for; one that does not reach the cache ends
// the run.
const QStringList PictureNames = {u"anna.jpg"_s,    u"boris.jpg"_s, u"vera.jpg"_s,
                                  u"grigory.jpg"_s, u"egor.jpg"_s,  u"daria.jpg"_s};

// The page shown at its design width, every picture of the reply already cached.
struct ShownPage {
    explicit ShownPage(const TOperators& reply) {
        page.Label28->setText(u"Всех сайтах"_s);
        page.Label35->setText(u"Все отделы"_s);
        sheet->resize(1000, 600);
        page.ScrollBox2->setGeometry(0, 0, 922, 560);
        sheet->show();
        page.ShowOperators(reply);
        QElapsedTimer waited;
        waited.start();
        // Pictures arrive while events are processed, so the wait turns the event loop itself, at
        // most 50 ms a pass. After 30 seconds it aborts, as a page still lacking pictures would be
        // timed at other work.
        while (std::any_of(PictureNames.cbegin(), PictureNames.cend(),
                           [this](const QString& name) { return !pictures.Cached(name); })) {
            if (waited.elapsed() > 30000) {
                std::fprintf(stderr, "the stand-in service sent no pictures\n");
                std::abort();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        QCoreApplication::processEvents();
    }

    Session session;
    PictureService pictures;
    std::unique_ptr<QWidget> sheet =
        PageTabSheet<OperatorGrid>({"Label28", "Label35"}, "ScrollBox2");
    // Built from the three members above, so it stands last: made after them, destroyed before
    // them.
    OperatorsPage page{sheet.get(), session, pictures};
};

// Every fourth operator is away, and the pictures go round the six names: id 1 gets boris.jpg, id
// 6 anna.jpg. A count under six leaves some names out.
TOperators Reply(int count) {
    TOperators reply;
    for (int id = 1; id <= count; ++id) {
        TSiteDepts site;
        site.domain = u"shop.example.com"_s;
        site.depts = {TDept{u"Продажи"_s}, TDept{u"Доставка"_s}};
        reply.append({id,
                      u"Оператор %1"_s.arg(id),
                      id % 4 ? u"В сети"_s : u"Отошёл"_s,
                      PictureNames.at(id % PictureNames.size()),
                      {site}});
    }
    return reply;
}

// The library may call this several times to settle the number of iterations; each call builds its
// own page before the timed loop.
void RebuildOperators(benchmark::State& state) {
    const bool oneChanges = state.range(0) != 0;
    TOperators reply = Reply(100);
    ShownPage shown(reply);
    int tick = 0;
    for (auto _ : state) {
        if (oneChanges) {
            // The change moves down the list: tick 1 flips index 1, tick 100 wraps to index 0.
            TOperator& op = reply[++tick % reply.size()];
            op.status = op.status == u"В сети" ? u"Отошёл"_s : u"В сети"_s;
        }
        // As the reader delivers it: a list of its own each tick.
        TOperators fresh = reply;
        // The copy alone would share its array with reply, which a comparison can recognise at
        // once.
        fresh.detach();
        shown.page.ShowOperators(fresh);
        QCoreApplication::sendPostedEvents();
    }
    state.SetLabel(oneChanges ? "one status changed" : "unchanged");
}
BENCHMARK(RebuildOperators)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Declared before the service, so that the directory outlives it.
    QTemporaryDir dataDir;
    const devservice::DemoData data =
        devservice::LoadDemoData(devservice::DefaultDemoDataFile(), nullptr, 1);
    devservice::DevService service(data, {"127.0.0.1", 0, dataDir.path().toStdString()});
    service.Start();
    // Port 0 leaves the choice of port to the system, so the address is read after Start and set
    // before the benchmarks run.
    qputenv("ULMORA_SERVICE_BASE", QByteArray::fromStdString(service.BaseUrl()));
    qputenv("ULMORA_CA_FILE", QFile::encodeName(QString::fromStdString(service.CaFile())));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
