#pragma once

#include "DemoData.h"
#include "DevService.h"
#include "RequestLog.h"
#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string_view>
#include <vector>

// The demo account as tests use it: read once per test program, its password hashes of one
// iteration so that a sign-in costs nothing.
struct TestDemoAccount {
    devservice::DemoData data;
    devservice::DemoSignIn signIn;
};
inline const TestDemoAccount& TestDemo() {
    static const TestDemoAccount demo = [] {
        TestDemoAccount read;
        read.data = devservice::LoadDemoData(devservice::DefaultDemoDataFile(), &read.signIn, 1);
        return read;
    }();
    return demo;
}

// Where the stand-in services of one test program keep their certificates.
inline QString TestServiceDataDir() {
    static const QTemporaryDir dir;
    return dir.path();
}

// The requests the service took on the path, oldest first.
inline std::vector<devservice::LoggedRequest> RequestsTo(devservice::DevService& service,
                                                         std::string_view path) {
    std::vector<devservice::LoggedRequest> found;
    for (devservice::LoggedRequest& request : service.Requests().Snapshot()) {
        if (request.path == path)
            found.push_back(std::move(request));
    }
    return found;
}

// The stand-in service on a free port of 127.0.0.1, its certificates kept in dataDir.
inline std::unique_ptr<devservice::DevService>
StartDemoService(const devservice::DemoData& data, const QString& dataDir,
                 devservice::Clock clock = devservice::SystemClock()) {
    auto service = std::make_unique<devservice::DevService>(
        data, devservice::DevServiceOptions{"127.0.0.1", 0, dataDir.toStdString()},
        std::move(clock));
    service->Start();
    return service;
}

// Points the console's service layer at a running stand-in service, and back when it goes.
class ConsolePointedAt {
public:
    explicit ConsolePointedAt(const devservice::DevService& service) {
        environment.Set("ULMORA_SERVICE_BASE", QByteArray::fromStdString(service.BaseUrl()));
        environment.Set("ULMORA_CA_FILE",
                        QFile::encodeName(QString::fromStdString(service.CaFile())));
    }

private:
    ScopedEnvironment environment;
};
