#include "DemoData.h"
#include "DevService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

struct Arguments {
    devservice::DevServiceOptions options;
    std::filesystem::path demoData;
};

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
    parser.addOptions({listen, port, dataDir, demoData});
    parser.process(app);

    Arguments arguments;
    arguments.options.listenAddress = parser.value(listen).toStdString();
    bool portOk = false;
    arguments.options.port = parser.value(port).toInt(&portOk);
    if (!portOk || arguments.options.port < 0 || arguments.options.port > 65535)
        throw std::runtime_error("--port takes a number from 0 to 65535");
    const QString dir =
        parser.isSet(dataDir)
            ? parser.value(dataDir)
            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  u"/ulmora-devservice"_s;
    arguments.options.dataDir = QDir(dir).absolutePath().toStdString();
    arguments.demoData = parser.isSet(demoData)
                             ? std::filesystem::path(parser.value(demoData).toStdString())
                             : devservice::DefaultDemoDataFile();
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
        service.Start();
        std::cout << "ULMORA_SERVICE_BASE=" << service.BaseUrl()
                  << " ULMORA_CA_FILE=" << service.CaFile().string() << '\n'
                  << "ULMORA_CONTROL_TOKEN=" << service.ControlToken() << '\n'
                  << "ULMORA_DEMO_LOGIN=" << signIn.login
                  << " ULMORA_DEMO_PASSWORD=" << signIn.password << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        service.Stop();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "ulmora-devservice: " << error.what() << '\n';
        return 1;
    }
}
