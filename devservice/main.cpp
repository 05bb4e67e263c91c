/*
 * Runs the service as a command-line program until SIGINT or SIGTERM arrives. The command line
 * becomes one Arguments value, the demo data is loaded from the file it names, and the service is
 * built from both, with a simulation hooked into its ticks when asked for. Order matters in main:
 * the signals are blocked before the service starts, the hook is set before Start, and the
 * connection details go to standard output after it. A std::exception on the way ends in a message
 * on standard error and exit code 1.
 */
#include "DemoData.h"
#include "DevService.h"
#include "Simulation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The simulation stays empty unless --simulate was given, and main takes that as a run without
// one.
struct Arguments {
    devservice::DevServiceOptions options;
    std::filesystem::path demoData;
    std::optional<devservice::SimulationOptions> simulation;
};

// A whole number within the bounds, or the reason it is not.
long long NumberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                       long long low, long long high) {
    bool ok = false;
    // Text that is not a number leaves ok false and so fails like a number out of bounds; both
    // bounds themselves are allowed. With --port 70000 the message reads "--port takes a number
    // from 0 to 65535".
    const long long value = parser.value(option).toLongLong(&ok);
    if (!ok || value < low || value > high)
        throw std::runtime_error("--" + option.names().first().toStdString() +
                                 " takes a number from " + std::to_string(low) + " to " +
                                 std::to_string(high));
    return value;
}

Arguments Parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"The stand-in Ulmora service for development, tests and demos."_s);
    parser.addHelpOption();
    const QCommandLineOption listen(u"listen"_s, u"Address to listen on (default 127.0.0.1)."_s,
                                    u"ADDR"_s, u"127.0.0.1"_s);
    const QCommandLineOption port(u"port"_s, u"Port to listen on; 0 picks a free one."_s, u"N"_s,
                                  u"8443"_s);
    const QCommandLineOption dataDir(
        u"data-dir"_s, u"Folder for the local CA and the server certificate."_s, u"DIR"_s);
    const QCommandLineOption demoData(u"demo-data"_s, u"The demo data file to start from."_s,
                                      u"FILE"_s);
    const QCommandLineOption simulate(
        u"simulate"_s, u"Simulate visitors on the sites and the other operators' presence."_s);
    const QCommandLineOption seed(
        u"seed"_s, u"Seed of the simulation; the same seed brings the same visitors."_s, u"N"_s,
        QString::number(devservice::SimulationOptions::DefaultSeed));
    const QCommandLineOption visitors(
        u"visitors"_s, u"How many visitors the simulation keeps on the sites."_s, u"N"_s,
        QString::number(devservice::SimulationOptions::DefaultVisitors));
    const QCommandLineOption chatRequests(
        u"chat-requests"_s,
        u"Chat requests an hour the simulated visitors make, over all sites (default: three in "
        u"ten visitors ask)."_s,
        u"N"_s);
    const QCommandLineOption noCompression(
        u"no-compression"_s, u"Never compress replies, whatever the client accepts."_s);
    parser.addOptions(
        {listen, port, dataDir, demoData, simulate, seed, visitors, chatRequests, noCompression});
    // This ends the program by itself after --help or an unknown option, so the code below can
    // count on a parsed command line.
    parser.process(app);

    Arguments arguments;
    arguments.options.listenAddress = parser.value(listen).toStdString();
    arguments.options.port = int(NumberOption(parser, port, 0, 65535));
    arguments.options.compressedReplies = !parser.isSet(noCompression);
    const QString dir =
        parser.isSet(dataDir)
            ? parser.value(dataDir)
            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  u"/ulmora-devservice"_s;
    // A relative folder is resolved against the working directory here, once, so later use does
    // not depend on that directory.
    arguments.options.dataDir = QDir(dir).absolutePath().toStdString();
    arguments.demoData = parser.isSet(demoData)
                             ? std::filesystem::path(parser.value(demoData).toStdString())
                             : devservice::DefaultDemoDataFile();
    if (parser.isSet(simulate)) {
        devservice::SimulationOptions simulation;
        // The upper bound is 2^32 - 1, the largest 32-bit unsigned value, so the cast loses
        // nothing.
        simulation.seed = std::uint32_t(NumberOption(parser, seed, 0, 4294967295));
        simulation.visitors = int(NumberOption(parser, visitors, 0, 100000));
        // Without the option the field stays as SimulationOptions made it, because the default
        // follows the number of visitors instead of being one fixed figure.
        if (parser.isSet(chatRequests))
            simulation.chatRequestsPerHour = int(NumberOption(parser, chatRequests, 0, 100000));
        arguments.simulation = simulation;
    } else if (parser.isSet(seed) || parser.isSet(visitors) || parser.isSet(chatRequests)) {
        // Refused rather than ignored, so that a forgotten --simulate shows at once.
        throw std::runtime_error("--seed, --visitors and --chat-requests belong to --simulate");
    }
    return arguments;
}

bool IsLoopback(const std::string& address) {
    return address == "localhost" || address.rfind("127.", 0) == 0 || address == "::1";
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"ulmora-devservice"_s);

    // The server's threads inherit this mask; the main thread alone takes the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const Arguments arguments = Parse(app);
        devservice::DemoSignIn signIn;
        const devservice::DemoData data = devservice::LoadDemoData(arguments.demoData, &signIn);
        if (!IsLoopback(arguments.options.listenAddress))
            std::cerr << "ulmora-devservice: warning: listening on "
                      << arguments.options.listenAddress
                      << ", not only on this machine; the demo password is public\n";
        devservice::DevService service(data, arguments.options);
        if (arguments.simulation) {
            // The hook holds its own copy of the pointer, which keeps the simulation alive after
            // this block ends.
            auto simulation = std::make_shared<devservice::Simulation>(data, *arguments.simulation);
            service.SetTickHook(
                devservice::Simulation::StepInterval,
                [simulation](devservice::ServiceState& state) { simulation->Step(state); });
        }
        service.Start();
        std::cout << "ULMORA_SERVICE_BASE=" << service.BaseUrl()
                  << " ULMORA_CA_FILE=" << service.CaFile().string() << '\n'
                  << "ULMORA_CONTROL_TOKEN=" << service.ControlToken() << '\n'
                  << "ULMORA_DEMO_LOGIN=" << signIn.login
                  << " ULMORA_DEMO_PASSWORD=" << signIn.password << '\n';
        // These are the values in use, defaults included, so a run can be started again with the
        // same ones.
        if (arguments.simulation)
            std::cout << "ULMORA_SIMULATION_SEED=" << arguments.simulation->seed
                      << " ULMORA_SIMULATION_VISITORS=" << arguments.simulation->visitors << '\n';
        // Output to a pipe is buffered; without the flush a reader could wait for these lines
        // until the program ends.
        std::cout << std::flush;
        int received = 0;
        // A stop signal that came during the start was blocked and is still pending, so the wait
        // returns at once and the signal is not lost.
        sigwait(&stopSignals, &received);
        service.Stop();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "ulmora-devservice: " << error.what() << '\n';
        return 1;
    }
}
