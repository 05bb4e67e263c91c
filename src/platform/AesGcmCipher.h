#pragma once

#include <QByteArray>

#include <array>
#include <optional>

namespace platform::protection {

constexpr int KeySize = 32;

// A user's 256-bit key; wiped when it goes.
struct Key {
    std::array<unsigned char, KeySize> bytes{};

    Key() = default;
    Key(const Key&) = default;
    Key& operator=(const Key&) = default;
    ~Key();
};

// A fresh random key; throws DataProtectionFailure when no randomness can be had.
Key NewKey();

// AES-256-GCM under a fresh nonce, with our header in front; throws DataProtectionFailure.
QByteArray Encrypt(const Key& key, const QByteArray& plain);

// Whether data starts with our header and is long enough to hold a nonce and a tag.
bool HasOurHeader(const QByteArray& data);

// The plain bytes, or std::nullopt when data was not sealed under key or was changed. data must
// have our header.
std::optional<QByteArray> Decrypt(const Key& key, const QByteArray& data);

} // namespace platform::protection
