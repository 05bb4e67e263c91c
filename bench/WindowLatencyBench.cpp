// How late a 10 ms timer on the user-interface thread runs while the service stalls a request
// for 10 s. The console makes its requests on the request pool, so the timer should not notice.
#include "DemoData.h"
#include "DevService.h"

#include "service/Endpoints.h"
#include "service/RequestPool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

// The lateness is printed, not judged: a request that fails still ends in exit code 0.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir dataDir;
    devservice::DemoSignIn signIn;
    const devservice::DemoData data =
        devservice::LoadDemoData(devservice::DefaultDemoDataFile(), &signIn);
    devservice::DevService service(data, {"127.0.0.1", 0, dataDir.path().toStdString()});
    service.Start();
    // Set before the request is made, since NewOperationClient is passed neither the address nor
    // the CA file.
    qputenv("ULMORA_SERVICE_BASE", QByteArray::fromStdString(service.BaseUrl()));
    qputenv("ULMORA_CA_FILE", QFile::encodeName(QString::fromStdString(service.CaFile())));

    httplib::Client control(service.BaseUrl());
    control.set_ca_cert_path(service.CaFile().string());
    const auto set =
        control.Post("/control/faults", {{"X-Control-Token", service.ControlToken()}},
                     R"({"path":"/sitesusers/loginoperator.php","kind":"stall","seconds":10})",
                     "application/json");
    // Without a response the result is empty, so it is tested before its status is read.
    if (!set || set->status != 200) {
        std::fprintf(stderr, "the stand-in service took no fault\n");
        return 1;
    }

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    int probes = 0;
    QTimer probe;
    // Qt's default coarse timer may be off by 5 percent, which would count here as lateness.
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The lateness is the gap since the previous firing less the interval: a gap of 23.5 ms
        // counts as 13.5 ms. An early firing gives a negative number, which max drops because
        // worst starts at 0.
        worst = std::max(worst, now - last - 10'000'000);
        last = now;
        ++probes;
    });

    // A ServiceFailure becomes false, so a failed request is still reported with its time.
    auto signInDuringStall = []() -> QCoro::Task<bool> {
        try {
            auto step = OnRequestPool(NewOperationClient(), [](ServiceClient& client) {
                return PostSignInWithCookie(client, u"0"_s);
            });
            co_await step;
            co_return true;
        } catch (const ServiceFailure&) {
            co_return false;
        }
    };
    clock.start();
    probe.start();
    // waitFor runs an event loop on this thread until the task ends; that loop is what lets the
    // probe fire meanwhile.
    const bool answered = QCoro::waitFor(signInDuringStall());
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    probe.stop();
    service.Stop();
    std::printf("request %s after %.1f s; %d probes of 10 ms, worst lateness %.2f ms\n",
                answered ? "answered" : "failed", seconds, probes, double(worst) / 1e6);
    return 0;
}
