#pragma once

#include "platform/AesGcmCipher.h"

#include <memory>

namespace platform::protection {

enum class Found { Key, Missing, Unusable };

// One conversation with the Secret Service about the cookie key, bounded by one deadline of 2 s
// in all. Answers() is false when no service answers; keys in locked collections are left
// alone, since unlocking would put a password prompt in front of the operator.
class SecretServiceSession {
public:
    SecretServiceSession();
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    bool Answers() const;
    Found LookUp(Key& key);
    // Keeps key in the default collection, in place of one kept before.
    bool Store(const Key& key);

private:
    class Conversation;
    std::unique_ptr<Conversation> conversation;
};

} // namespace platform::protection
