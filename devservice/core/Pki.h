#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace devservice {

// A small certificate authority for loopback services: the stand-in service makes one on
// first start, tests make a fresh one per run so certificate checks really run.
class CertificateAuthority {
public:
    explicit CertificateAuthority(const std::string& commonName);
    ~CertificateAuthority();
    CertificateAuthority(CertificateAuthority&&) noexcept;
    CertificateAuthority& operator=(CertificateAuthority&&) noexcept;

    // Loads a CA written earlier by WriteTo.
    static CertificateAuthority Load(const std::filesystem::path& certificatePem,
                                     const std::filesystem::path& keyPem);

    // The key file is created with mode 0600.
    void WriteTo(const std::filesystem::path& certificatePem,
                 const std::filesystem::path& keyPem) const;

    // Issues a server certificate for these DNS names and IP addresses and writes the
    // certificate and its key (mode 0600) as PEM.
    void IssueServerCertificate(const std::vector<std::string>& dnsNames,
                                const std::vector<std::string>& ipAddresses,
                                const std::filesystem::path& certificatePem,
                                const std::filesystem::path& keyPem) const;

private:
    CertificateAuthority();
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace devservice
