/*
 * Makes and checks password hashes, and supplies the random hex text, SHA-256 digests and
 * constant-time comparison that go with them. Make draws a fresh salt and runs Derive; Matches
 * runs Derive again with the stored salt and iteration count and compares the two results. A
 * failure reported by OpenSSL becomes std::runtime_error, so a caller gets no half-made value.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace devservice {

std::array<unsigned char, 32> PasswordHash::Derive(std::string_view password) const {
    std::array<unsigned char, 32> key{};
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()),
                          iterations, EVP_sha256(), int(key.size()), key.data()) != 1)
        throw std::runtime_error("password hashing failed");
    return key;
}

PasswordHash PasswordHash::Make(std::string_view password, int iterations) {
    if (iterations < 1)
        throw std::invalid_argument("a password hash takes at least one iteration");
    PasswordHash made;
    made.iterations = iterations;
    if (RAND_bytes(made.salt.data(), int(made.salt.size())) != 1)
        throw std::runtime_error("no random bytes for a salt");
    // The iteration count and the salt must be in place by now, since Derive reads both from the
    // object.
    made.hash = made.Derive(password);
    return made;
}

bool PasswordHash::Matches(std::string_view password) const {
    const auto candidate = Derive(password);
    return CRYPTO_memcmp(candidate.data(), hash.data(), hash.size()) == 0;
}

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), int(random.size())) != 1)
        throw std::runtime_error("no random bytes");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (const unsigned char c : random) {
        // The high four bits come first: byte 0x3F gives "3f", so the text is twice as long as the
        // byte count.
        text += hex[c >> 4];
        text += hex[c & 0x0F];
    }
    return text;
}

std::string Digest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("hashing failed");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be equal
    // before it runs.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace devservice
