/*
 * Makes a certificate authority and server certificates signed by it, using OpenSSL, and writes
 * them as PEM files. The authority's key and certificate are either created together, the
 * certificate signed with its own key, or read and matched by Load; WriteTo and
 * IssueServerCertificate then work from that pair. Failures that reach Check become exceptions,
 * and the unique_ptr types release the OpenSSL objects and files on the way out. A certificate is
 * signed last, because the signature covers its names, dates and extensions.
 */
#include "Pki.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace devservice {
namespace {

// The free function is part of the type, so the deleter holds no data. unique_ptr does not call it
// for null.
template <typename T, void (*Free)(T*)> struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION, X509_EXTENSION_free>>;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("certificate: ") + what + " failed");
}

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// cert must already have its public key, since the subject key identifier is a hash of it. issuer
// supplies the authority key identifier; for a self-signed certificate it is cert itself.
// X509_add_ext stores a copy, so the extension made here is still freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    Check(extension != nullptr, "extension");
    Check(X509_add_ext(cert, extension.get(), -1) == 1, "adding extension");
}

// Leaves the issuer name, the extensions and the signature to the caller.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName, int days) {
    CertPtr cert(X509_new());
    Check(cert != nullptr, "certificate allocation");
    // The version counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // With the top bit clear the number needs no leading zero byte in DER and fits in 16 bytes.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Starts an hour back, so that a peer whose clock is a little slow does not find it not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * days);
    X509_set_pubkey(cert.get(), key);
    // This name belongs to the certificate: entries added to it land there, and it must not be
    // freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Ulmora development"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

// The mode is given to open as well, so a new file is at no moment wider than asked. An existing
// file loses its content here.
FilePtr CreateFile(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    Check(fd >= 0, "creating a file");
    ::fchmod(fd, mode); // an existing file keeps its old mode otherwise
    FilePtr file(::fdopen(fd, "w"));
    // Only a successful fdopen takes over the descriptor, so on failure it is closed before Check
    // throws.
    if (!file)
        ::close(fd);
    Check(file != nullptr, "opening a file");
    return file;
}

void WriteCertificate(X509* cert, const std::filesystem::path& path) {
    FilePtr file = CreateFile(path, 0644);
    Check(PEM_write_X509(file.get(), cert) == 1, "writing a certificate");
}

// The null cipher writes the key without a passphrase, so reading it back asks for none; mode 0600
// leaves it to the owner.
void WriteKey(EVP_PKEY* key, const std::filesystem::path& path) {
    FilePtr file = CreateFile(path, 0600);
    Check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
}

} // namespace

struct CertificateAuthority::Impl {
    KeyPtr key;
    CertPtr cert;
};

// Leaves key and certificate null, for Load to fill.
CertificateAuthority::CertificateAuthority()
    : impl(std::make_unique<Impl>()) {}

CertificateAuthority::CertificateAuthority(const std::string& commonName)
    : impl(std::make_unique<Impl>()) {
    impl->key = NewKey();
    impl->cert = NewCertificate(impl->key.get(), commonName, 3650);
    // Issuer and subject are the same name, as in any self-signed root.
    X509_set_issuer_name(impl->cert.get(), X509_get_subject_name(impl->cert.get()));
    AddExtension(impl->cert.get(), impl->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(impl->cert.get(), impl->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(impl->cert.get(), impl->cert.get(), NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's size, and 0 on failure.
    Check(X509_sign(impl->cert.get(), impl->key.get(), EVP_sha256()) > 0, "signing the CA");
}

// Defaulted here and not where the class is declared, because unique_ptr needs the complete Impl
// to delete it.
CertificateAuthority::~CertificateAuthority() = default;
CertificateAuthority::CertificateAuthority(CertificateAuthority&&) noexcept = default;
CertificateAuthority& CertificateAuthority::operator=(CertificateAuthority&&) noexcept = default;

CertificateAuthority CertificateAuthority::Load(const std::filesystem::path& certificatePem,
                                                const std::filesystem::path& keyPem) {
    CertificateAuthority ca;
    FilePtr certFile(std::fopen(certificatePem.c_str(), "r"));
    Check(certFile != nullptr, "opening the CA certificate");
    ca.impl->cert.reset(PEM_read_X509(certFile.get(), nullptr, nullptr, nullptr));
    FilePtr keyFile(std::fopen(keyPem.c_str(), "r"));
    Check(keyFile != nullptr, "opening the CA key");
    ca.impl->key.reset(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    Check(ca.impl->cert && ca.impl->key, "reading the CA");
    // A key from another authority would sign without complaint, but the certificates would not
    // verify against this one.
    Check(X509_check_private_key(ca.impl->cert.get(), ca.impl->key.get()) == 1,
          "matching the CA key");
    return ca;
}

void CertificateAuthority::WriteTo(const std::filesystem::path& certificatePem,
                                   const std::filesystem::path& keyPem) const {
    WriteCertificate(impl->cert.get(), certificatePem);
    WriteKey(impl->key.get(), keyPem);
}

void CertificateAuthority::IssueServerCertificate(const std::vector<std::string>& dnsNames,
                                                  const std::vector<std::string>& ipAddresses,
                                                  const std::filesystem::path& certificatePem,
                                                  const std::filesystem::path& keyPem) const {
    KeyPtr key = NewKey();
    // With both lists empty, at(0) throws std::out_of_range before a file is touched.
    const std::string commonName = dnsNames.empty() ? ipAddresses.at(0) : dnsNames.front();
    CertPtr cert = NewCertificate(key.get(), commonName, 825);
    // Must equal the CA's subject, by which a verifier finds the issuer.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(impl->cert.get()));
    std::string altNames;
    for (const std::string& dns : dnsNames)
        altNames += (altNames.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string& ip : ipAddresses)
        altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    AddExtension(cert.get(), impl->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), impl->cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), impl->cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), impl->cert.get(), NID_subject_alt_name, altNames);
    AddExtension(cert.get(), impl->cert.get(), NID_subject_key_identifier, "hash");
    // Taken from the CA's subject key identifier; with "always", a CA that has none makes this
    // fail.
    AddExtension(cert.get(), impl->cert.get(), NID_authority_key_identifier, "keyid:always");
    // Signed with the CA's key, not the new one. The files are written only after this succeeds.
    Check(X509_sign(cert.get(), impl->key.get(), EVP_sha256()) > 0, "signing a certificate");
    WriteCertificate(cert.get(), certificatePem);
    WriteKey(key.get(), keyPem);
}

} // namespace devservice
