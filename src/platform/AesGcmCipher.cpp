/*
 * Seals bytes with AES-256-GCM through OpenSSL's EVP calls into one block that carries its own
 * nonce and tag, and opens such blocks again. Encrypt and Decrypt find the parts by the same
 * offsets, so a change to the layout constants touches both. HasOurHeader must have accepted the
 * data before Decrypt gets it, because Decrypt computes its pointers without checking the length.
 */
#include "platform/AesGcmCipher.h"

#include "platform/DataProtectionFailure.h"

#include <QtGlobal>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace platform::protection {
namespace {

// Layout of protected bytes: magic, version, nonce, tag, ciphertext. Magic and version are
// authenticated too, so a changed header fails like a changed ciphertext.
constexpr std::array<char, 4> Magic{'U', 'L', 'D', 'P'};
constexpr char Version = 1;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
constexpr qsizetype AadSize = qsizetype(Magic.size()) + 1;
// 4 + 1 + 12 + 16 = 33 bytes; GCM adds no padding, so 10 plain bytes become 43.
constexpr qsizetype HeaderSize = AadSize + NonceSize + TagSize;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* Bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* Bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

Key::~Key() {
    // A plain memset just before the object ends could be optimised away. Every copy of a Key
    // wipes its own bytes.
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

Key NewKey() {
    Key key;
    if (RAND_bytes(key.bytes.data(), KeySize) != 1)
        throw DataProtectionFailure("no random bytes for a new key");
    return key;
}

QByteArray Encrypt(const Key& key, const QByteArray& plain) {
    QByteArray out(HeaderSize + plain.size(), Qt::Uninitialized);
    std::memcpy(out.data(), Magic.data(), Magic.size());
    out[Magic.size()] = Version;
    unsigned char* nonce = Bytes(out) + AadSize;
    unsigned char* tag = nonce + NonceSize;
    unsigned char* cipherText = tag + TagSize;
    // GCM needs a different nonce for each message under one key, so it is drawn anew per call and
    // stored in the output for Decrypt.
    if (RAND_bytes(nonce, NonceSize) != 1)
        throw DataProtectionFailure("no random bytes for a nonce");

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The chain stops at the first failing step, a null context included. The nonce length must be
    // set before the nonce is passed, the header goes in as authenticated data (null output)
    // before the plain bytes, and the tag exists only after the final call.
    const bool sealed =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, Bytes(out), int(AadSize)) == 1 &&
        EVP_EncryptUpdate(context.get(), cipherText, &length, Bytes(plain), int(plain.size())) ==
            1 &&
        EVP_EncryptFinal_ex(context.get(), cipherText + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
    if (!sealed)
        throw DataProtectionFailure("encryption failed");
    return out;
}

bool HasOurHeader(const QByteArray& data) {
    // The size test comes first so that the reads after it stay inside data. Exactly 33 bytes
    // pass: a sealed empty array.
    return data.size() >= HeaderSize &&
           std::memcmp(data.constData(), Magic.data(), Magic.size()) == 0 &&
           data[Magic.size()] == Version;
}

std::optional<QByteArray> Decrypt(const Key& key, const QByteArray& data) {
    const unsigned char* nonce = Bytes(data) + AadSize;
    const unsigned char* tag = nonce + NonceSize;
    const unsigned char* cipherText = tag + TagSize;
    const int cipherSize = int(data.size() - HeaderSize);
    QByteArray plain(cipherSize, Qt::Uninitialized);
    // The tag is only read by OpenSSL, whatever the signature says.
    auto* expectedTag = const_cast<unsigned char*>(tag);

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // DecryptUpdate writes plain bytes before anything is verified. Only DecryptFinal compares the
    // tag, so the tag must be set before it.
    const bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, Bytes(data), int(AadSize)) == 1 &&
        EVP_DecryptUpdate(context.get(), Bytes(plain), &length, cipherText, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, expectedTag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), Bytes(plain) + length, &length) == 1;
    if (!opened) {
        // The buffer may already hold unverified plain bytes, so it is wiped before it is freed.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return std::nullopt;
    }
    return plain;
}

} // namespace platform::protection
