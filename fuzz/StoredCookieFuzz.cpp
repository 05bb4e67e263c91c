// The stored cookie's bytes and the key file, as a damaged or foreign settings file and data
// folder may hold them, through the key file's reader and the cipher's: only a key file of a
// whole key counts, only bytes sealed under that key and left unchanged open, and they open to
// what was sealed.
#include "platform/AesGcmCipher.h"
#include "platform/DataProtection.h"
#include "platform/KeyFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace platform;
using namespace platform::protection;

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The key file lives in a data folder of the fuzzer's own.
    char folder[] = "/tmp/ulmora-fuzz-cookie-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    qputenv("XDG_DATA_HOME", folder);
    QDir(QString::fromLocal8Bit(folder)).mkdir(QStringLiteral("Ulmora"));
    QFile::setPermissions(QString::fromLocal8Bit(folder) + QStringLiteral("/Ulmora"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetKeyStoreForTests(KeyStore::KeyFile);
    // The reader says why it ignores a key file: not at every run.
    qInstallMessageHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QString path = KeyFilePath();
    QFile::remove(path);
    const bool keyFileThere = input.ConsumeBool();
    const std::string keyBytes = input.ConsumeRandomLengthString(40);
    if (keyFileThere) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(keyBytes.data(), qint64(keyBytes.size())) != qint64(keyBytes.size()))
            std::abort();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    const KeyFileRead read = ReadKeyFile();
    const bool wholeKey = keyFileThere && keyBytes.size() == size_t(KeySize);
    Check(read.key.has_value() == wholeKey, "only a whole key counts");
    Check(read.state == (wholeKey        ? KeyFileState::Key
                         : !keyFileThere ? KeyFileState::Missing
                                         : KeyFileState::Damaged),
          "the key file's state");
    if (wholeKey)
        Check(std::memcmp(read.key->bytes.data(), keyBytes.data(), KeySize) == 0,
              "the key is the file's");

    // Either any bytes at all, or bytes sealed under the key file's key (or another), perhaps
    // with one bit changed.
    QByteArray stored;
    std::optional<QByteArray> sealedPlain;
    const int kind = input.ConsumeIntegralInRange(0, 2);
    if (kind == 0) {
        const std::string bytes = input.ConsumeRemainingBytesAsString();
        stored = QByteArray(bytes.data(), qsizetype(bytes.size()));
    } else {
        Key key;
        if (kind == 1 && read.key)
            key = *read.key;
        else
            key.bytes.fill(0x5A);
        const bool fileKey = read.key && read.key->bytes == key.bytes;
        const std::string plain = input.ConsumeRandomLengthString(256);
        const QByteArray plainBytes(plain.data(), qsizetype(plain.size()));
        stored = Encrypt(key, plainBytes);
        const size_t bit = input.ConsumeIntegralInRange<size_t>(0, stored.size() * 8);
        if (bit < size_t(stored.size()) * 8)
            stored[qsizetype(bit / 8)] = char(stored[qsizetype(bit / 8)] ^ (1 << bit % 8));
        else if (fileKey)
            sealedPlain = plainBytes;
    }

    const std::optional<QByteArray> opened = UnprotectForUser(stored);
    if (sealedPlain)
        Check(opened == sealedPlain, "bytes sealed under the key open to what was sealed");
    else if (kind != 0)
        Check(!opened, "changed bytes, or bytes sealed under another key, do not open");
    if (opened)
        Check(HasOurHeader(stored), "only bytes with our header open");
    return 0;
}
