#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace platform {

// No key could be read or made (no writable data directory, no randomness), so nothing can be
// protected. The text never holds the data being protected.
class DataProtectionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Encrypts with this user's key so that only this user on this machine can read it back.
// Makes the key on first use; throws DataProtectionFailure.
QByteArray ProtectForUser(const QByteArray& plain);

// The plain bytes, or std::nullopt when the bytes are not ours, were changed, or were
// protected under a key this user no longer has. Never makes a key.
std::optional<QByteArray> UnprotectForUser(const QByteArray& protectedBytes);

// Where the key lives when no Secret Service keeps it: a 0600 file in a 0700 folder under the
// user's data directory. Either made reachable by others is made private again before use; either
// owned by another user, or a symbolic link, is refused, and protecting then fails.
QString KeyFilePath();

enum class KeyStore { SecretService, KeyFile };

// Tests pin the key to one store; std::nullopt returns to the Secret Service when one answers
// and the key file otherwise.
void SetKeyStoreForTests(std::optional<KeyStore> store);

} // namespace platform
