#pragma once

#include <QString>
#include <QTemporaryDir>

// Certificates made at test time: a trusted test CA with a server certificate for 127.0.0.1,
// localhost and ProxiedHost, the same host signed by a CA nobody trusts, and a certificate of the
// trusted CA for another host name.
class TestPki {
public:
    TestPki();

    QString CaFile() const { return dir.filePath(QStringLiteral("ca.pem")); }
    enum class Certificate { Trusted, UntrustedIssuer, WrongHost };
    // A name of the trusted server certificate that no resolver knows: only a test's proxy
    // leads to it, as a proxy leads to the service from a network that cannot reach it alone.
    static constexpr const char* ProxiedHost = "service.test";
    QString CertificateFile(Certificate which) const;
    QString KeyFile(Certificate which) const;

    // One set per test program: making keys is the slow part.
    static const TestPki& Shared();

private:
    QTemporaryDir dir;
};
