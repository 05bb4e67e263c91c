#pragma once

#include "platform/DataProtectionFailure.h"

#include <QByteArray>

#include <optional>

namespace platform {

// Encrypts with this user's key so that only this user on this machine can read it back.
// Makes the key on first use; throws DataProtectionFailure.
QByteArray ProtectForUser(const QByteArray& plain);

// The plain bytes, or std::nullopt when the bytes are not ours, were changed, or were
// protected under a key this user no longer has. Never makes a key.
std::optional<QByteArray> UnprotectForUser(const QByteArray& protectedBytes);

enum class KeyStore { SecretService, KeyFile };

// Tests pin the key to one store; std::nullopt returns to the Secret Service when one answers
// and the key file otherwise.
void SetKeyStoreForTests(std::optional<KeyStore> store);

} // namespace platform
