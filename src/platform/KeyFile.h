#pragma once

#include "platform/AesGcmCipher.h"

#include <QString>

#include <optional>

namespace platform {

// Where the key lives when no Secret Service keeps it: a 0600 file in a 0700 folder under the
// user's data directory. Either made reachable by others is made private again before use; either
// owned by another user, or a symbolic link, is refused, and protecting then fails.
QString KeyFilePath();

} // namespace platform

namespace platform::protection {

enum class KeyFileState { Key, Missing, Damaged, Refused };

struct KeyFileRead {
    KeyFileState state;
    std::optional<Key> key;
};

// The key in the key file (KeyFilePath()), if it is there, ours and whole. Never makes one.
KeyFileRead ReadKeyFile();

// Makes the key file with a fresh key, or takes the key of one that another instance made
// meanwhile; throws DataProtectionFailure.
Key CreateKeyFile();

// Throws the failure for a key file or folder that is not safe to use.
[[noreturn]] void RefuseKeyFile(const QString& path);

} // namespace platform::protection
