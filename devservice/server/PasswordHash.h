#pragma once

#include <array>
#include <string>
#include <string_view>

namespace devservice {

// A password kept only as PBKDF2-HMAC-SHA256 with a random salt.
class PasswordHash {
public:
    // The program's cost. Tests ask for less: a hash at this cost takes tens of milliseconds.
    static constexpr int DefaultIterations = 100000;

    // iterations: at least 1, else std::invalid_argument.
    static PasswordHash Make(std::string_view password, int iterations = DefaultIterations);
    // Compared in constant time, at the cost the hash was made with.
    bool Matches(std::string_view password) const;
    int Iterations() const { return iterations; }

private:
    PasswordHash() = default;
    std::array<unsigned char, 32> Derive(std::string_view password) const;

    int iterations = DefaultIterations;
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
