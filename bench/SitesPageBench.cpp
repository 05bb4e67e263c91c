// Filling the sites page after a sign-in with many sites, as the sign-in does it: one panel and
// two menu items per site.
#include "PageSheets.h"

#include "pages/OperatorGrid.h"
#include "pages/OperatorsPage.h"
#include "pages/PictureService.h"
#include "pages/SitesPage.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QApplication>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

void FillSitesPage(benchmark::State& state) {
    const int count = int(state.range(0));
    Session session;
    PictureService pictures;
    for (auto _ : state) {
        auto sitesSheet = PageTabSheet({}, "ScrollBox3");
        auto operatorsSheet = PageTabSheet<OperatorGrid>({"Label28", "Label35"}, "ScrollBox2");
        auto visitorsSheet = PageTabSheet({"Label25", "Label26"}, "ScrollBox4");
        SitesPage sites(sitesSheet.get(), session);
        OperatorsPage operators(operatorsSheet.get(), session, pictures);
        VisitorsPage visitors(visitorsSheet.get(), {}, {}, pictures);
        QObject::connect(&sites, &SitesPage::siteAdded, &operators, &OperatorsPage::AddSiteItem);
        QObject::connect(&sites, &SitesPage::siteAdded, &visitors, &VisitorsPage::AddSiteItem);
        for (int id = 1; id <= count; ++id)
            sites.InsertSiteToScrollBox(id, u"site-%1.example.com"_s.arg(id));
        benchmark::DoNotOptimize(sites.SitePanel(count));
        state.PauseTiming();
        sitesSheet.reset(); // releasing is not part of the sign-in
        state.ResumeTiming();
    }
}
BENCHMARK(FillSitesPage)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
