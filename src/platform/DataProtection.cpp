#include "platform/DataProtection.h"

#include "platform/AesGcmCipher.h"
#include "platform/KeyFile.h"
#include "platform/SecretServiceKey.h"

#include <atomic>
#include <vector>

namespace platform {
namespace {

using namespace protection;

// Pinned by tests on their thread and read by the store's thread.
std::atomic<std::optional<KeyStore>> pinnedStore;

bool MayUse(KeyStore store) {
    const std::optional<KeyStore> pinned = pinnedStore.load();
    return !pinned || *pinned == store;
}

// The key new data is protected with: the Secret Service's when it answers (making it there on
// first use), else the key file's.
Key PrimaryKey() {
    if (MayUse(KeyStore::SecretService)) {
        SecretServiceSession session;
        if (session.Answers()) {
            Key key;
            const Found found = session.LookUp(key);
            if (found == Found::Key)
                return key;
            if (found == Found::Missing) {
                key = NewKey();
                if (session.Store(key))
                    return key;
            }
        }
        if (!MayUse(KeyStore::KeyFile))
            throw DataProtectionFailure("no Secret Service keeps the key");
    }
    KeyFileRead file = ReadKeyFile();
    if (file.key)
        return *file.key;
    if (file.state == KeyFileState::Refused)
        RefuseKeyFile(KeyFilePath());
    return CreateKeyFile();
}

// Every key this user has; data protected while the Secret Service was away stays readable
// once it is back, and the other way round.
std::vector<Key> KnownKeys() {
    std::vector<Key> keys;
    if (MayUse(KeyStore::SecretService)) {
        SecretServiceSession session;
        Key key;
        if (session.Answers() && session.LookUp(key) == Found::Key)
            keys.push_back(key);
    }
    if (MayUse(KeyStore::KeyFile)) {
        if (std::optional<Key> key = ReadKeyFile().key)
            keys.push_back(*key);
    }
    return keys;
}

} // namespace

QByteArray ProtectForUser(const QByteArray& plain) {
    return Encrypt(PrimaryKey(), plain);
}

std::optional<QByteArray> UnprotectForUser(const QByteArray& protectedBytes) {
    if (!HasOurHeader(protectedBytes))
        return std::nullopt;
    for (const Key& key : KnownKeys()) {
        if (std::optional<QByteArray> plain = Decrypt(key, protectedBytes))
            return plain;
    }
    return std::nullopt;
}

void SetKeyStoreForTests(std::optional<KeyStore> store) {
    pinnedStore = store;
}

} // namespace platform
