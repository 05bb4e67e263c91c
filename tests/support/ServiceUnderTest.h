#pragma once

#include "DevService.h"
#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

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
