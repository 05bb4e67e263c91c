#pragma once

#include <array>
#include <string>
#include <string_view>

namespace devservice {

// A password kept only as PBKDF2-HMAC-SHA256 with a random salt.
class PasswordHash {
public:
    static constexpr int Iterations = 100000;

    static PasswordHash Make(std::string_view password);
    // Compared in constant time.
    bool Matches(std::string_view password) const;

    // A hash no password is known for: checking a login without an operator costs the same time.
    static const PasswordHash& Decoy();

private:
    PasswordHash() = default;
    static std::array<unsigned char, 32> Derive(std::string_view password,
                                                const std::array<unsigned char, 16>& salt);

    std::array<unsigned char, 16> salt{};
    std::array<unsigned char, 32> hash{};
};

// Cryptographically random bytes written as lower-case hex; throws when the generator fails.
std::string RandomHex(size_t bytes);

// SHA-256 of the text, as raw bytes: how cookies are kept, so the table holds no usable cookie.
std::string Digest(std::string_view text);

// Equal texts, compared in time that depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

} // namespace devservice
