#pragma once

#include "PrivateSessionBus.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A private session bus on which a stand-in owns the Secret Service's name and holds every call
// made to it unanswered until Release(); from then on every call, held or new, is refused at
// once. A Secret Service that has stopped answering, under the test's control.
class HeldSecretService {
public:
    HeldSecretService();
    ~HeldSecretService();
    HeldSecretService(const HeldSecretService&) = delete;
    HeldSecretService& operator=(const HeldSecretService&) = delete;

    // Empty on success, else why the bus or the stand-in could not be started.
    QString Start();
    QByteArray Address() const { return bus.Address(); }

    // Calls that arrived and are held now.
    int HeldCalls() const;
    void Release();

private:
    struct Holder;
    PrivateSessionBus bus;
    // Declared after the bus, so the stand-in leaves it before it ends.
    std::unique_ptr<Holder> holder;
};
