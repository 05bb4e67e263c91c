// Filling the sites page after a sign-in with many sites, as the sign-in does it: one panel and
// two menu items per site, up to the page's first paint.
#include "PageSheets.h"

#include "pages/OperatorGrid.h"
#include "pages/OperatorsPage.h"
#include "pages/PictureService.h"
#include "pages/SitesPage.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QCoreApplication>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The pages of one sign-in, made and released outside the timed part.
struct FilterPages {
    explicit FilterPages(PictureService& pictures)
        : operators(operatorsSheet.get(), session, pictures)
        , visitors(visitorsSheet.get(), {}, {}, pictures)
        , sites(sitesSheet.get(), session) {
        QObject::connect(&sites, &SitesPage::siteAdded, &operators, &OperatorsPage::AddSiteItem);
        QObject::connect(&sites, &SitesPage::siteAdded, &visitors, &VisitorsPage::AddSiteItem);
    }

    Session session;
    std::unique_ptr<QWidget> sitesSheet = PageTabSheet({}, "ScrollBox3");
    std::unique_ptr<QWidget> operatorsSheet =
        PageTabSheet<OperatorGrid>({"Label28", "Label35"}, "ScrollBox2");
    std::unique_ptr<QWidget> visitorsSheet = PageTabSheet({"Label25", "Label26"}, "ScrollBox4");
    OperatorsPage operators;
    VisitorsPage visitors;
    SitesPage sites;
};

void FillSitesPage(benchmark::State& state) {
    const int count = int(state.range(0));
    PictureService pictures;
    for (auto _ : state) {
        state.PauseTiming();
        auto pages = std::make_unique<FilterPages>(pictures);
        pages->sitesSheet->resize(800, 600);
        pages->sites.ScrollBox3->setGeometry(0, 0, 800, 600);
        pages->sitesSheet->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int id = 1; id <= count; ++id)
            pages->sites.InsertSiteToScrollBox(id, u"site-%1.example.com"_s.arg(id));
        // The events the insertions posted, up to the first paint.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(pages->sites.SitePanels().size());
        state.PauseTiming();
        pages.reset(); // releasing is not part of the sign-in
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(FillSitesPage)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
