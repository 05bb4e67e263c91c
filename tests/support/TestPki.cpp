/*
 * Writes a set of PEM files into a temporary folder as the object is built, and hands out their
 * paths. Two authorities sign them: one whose own certificate goes into the CA file, and one that
 * is gone when the constructor ends. Paths are computed from the enum value each time, so writer
 * and readers agree without storing them. The folder lives as long as the object does.
 */
#include "TestPki.h"

#include "Pki.h"

#include <stdexcept>

using devservice::CertificateAuthority;

namespace {

QString BaseName(TestPki::Certificate which) {
    switch (which) {
    case TestPki::Certificate::Trusted:
        return QStringLiteral("server");
    case TestPki::Certificate::UntrustedIssuer:
        return QStringLiteral("untrusted");
    case TestPki::Certificate::WrongHost:
        return QStringLiteral("wronghost");
    }
    return {};
}

std::string Path(const QString& path) {
    return path.toStdString();
}

} // namespace

TestPki::TestPki() {
    // QTemporaryDir does not throw when it cannot make its folder; it would only return empty
    // paths below.
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for test certificates");
    const CertificateAuthority trusted("Ulmora test CA");
    trusted.WriteTo(Path(CaFile()), Path(dir.filePath(QStringLiteral("ca-key.pem"))));
    trusted.IssueServerCertificate({"localhost", ProxiedHost}, {"127.0.0.1"},
                                   Path(CertificateFile(Certificate::Trusted)),
                                   Path(KeyFile(Certificate::Trusted)));
    // Same issuer as the trusted one, without localhost or an address, so only the name can be
    // objected to.
    trusted.IssueServerCertificate({"service.example.invalid"}, {},
                                   Path(CertificateFile(Certificate::WrongHost)),
                                   Path(KeyFile(Certificate::WrongHost)));
    // This authority's own certificate is not written, so a client given CaFile() cannot build a
    // chain to it.
    const CertificateAuthority stranger("Somebody else's CA");
    stranger.IssueServerCertificate({"localhost"}, {"127.0.0.1"},
                                    Path(CertificateFile(Certificate::UntrustedIssuer)),
                                    Path(KeyFile(Certificate::UntrustedIssuer)));
}

QString TestPki::CertificateFile(Certificate which) const {
    return dir.filePath(BaseName(which) + QStringLiteral(".pem"));
}

QString TestPki::KeyFile(Certificate which) const {
    return dir.filePath(BaseName(which) + QStringLiteral("-key.pem"));
}

const TestPki& TestPki::Shared() {
    static const TestPki pki;
    return pki;
}
