// Reply bodies with the charset their content type names, through ReplyOf and the readers: a
// charset the console does not know is ReplyError, a known one reads as its decoder reads it,
// and a text the service wrote in any known charset reads back as that text.
#include "FuzzText.h"

#include "service/ReplyError.h"
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

constexpr std::array Charsets{"utf-8",      "UTF-8",     "utf8",     "utf-16",
                              "UTF-16LE",   "utf-16be",  "utf-32",   "UTF-32LE",
                              "iso-8859-1", "latin1",    "us-ascii", "windows-1251",
                              "cp1251",     "koi8-r",    "ibm866",   "gb18030",
                              "shift_jis",  "x-unknown", ""};

// The content type's way of naming the charset: quoted or not, spaced, in any letter case,
// among other parameters.
QByteArray ContentType(FuzzedDataProvider& input, const QByteArray& charset) {
    QByteArray type = input.ConsumeBool() ? "application/json" : "text/html";
    if (input.ConsumeBool())
        type += "; boundary=x";
    if (charset.isEmpty() && input.ConsumeBool())
        return type;
    QByteArray name = input.ConsumeBool() ? "charset=" : " CharSet=";
    type += ';' + name + (input.ConsumeBool() ? '"' + charset + '"' : charset);
    if (input.ConsumeBool())
        type += "; q=1";
    return type;
}

template <typename Read> void Expect(Read read) {
    try {
        read();
    } catch (const ReplyError&) {
    }
}

void ReadAll(const ReplyText& reply) {
    for (const char* key : {"cookies", "name", ""})
        Expect([&] { GetJsonString(reply, key); });
    Expect([&] {
        TSitesArray sites;
        ParseSites(reply, sites);
    });
    Expect([&] {
        TUserDialog dialogs;
        ParseRequestDialogs(reply, dialogs);
    });
    Expect([&] {
        TUsersSB users;
        ParseUsers(reply, users);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool ownName = input.ConsumeBool();
    const QByteArray charset =
        ownName
            ? QByteArray::fromStdString(input.ConsumeRandomLengthString(24))
            : QByteArray(Charsets[input.ConsumeIntegralInRange<size_t>(0, Charsets.size() - 1)]);
    const QByteArray contentType = ContentType(input, charset);
    // Either bytes as they come, or a text as the service would write it in that charset.
    const bool written = input.ConsumeBool();
    QString text;
    QByteArray body;
    QStringEncoder encoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    if (written && encoder.isValid()) {
        text = fuzz::ConsumeText(input);
        body = encoder.encode(text);
    } else {
        const std::string bytes = input.ConsumeRemainingBytesAsString();
        body = QByteArray(bytes.data(), qsizetype(bytes.size()));
    }

    ReplyText reply;
    try {
        reply = ReplyOf(body, contentType);
    } catch (const ReplyError&) {
        Check(ownName || !QStringDecoder(charset.constData()).isValid(), "a known charset is read");
        return 0;
    }
    if (!ownName) {
        QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
        Check(decoder.isValid(), "an unknown charset is refused");
        Check(reply.Text() == decoder.decode(body), "read as its decoder reads it");
        // Any text but a lone surrogate has a form in the Unicode charsets, and reads back as it
        // was, but for a leading byte order mark, which the decoder drops.
        const bool unicode = charset.isEmpty() || charset.toLower().startsWith("utf");
        if (written && unicode && text == QString::fromUtf8(text.toUtf8()) &&
            !text.startsWith(QChar(0xFEFF)))
            Check(reply.Text() == text, "a text written in its charset reads back");
    }
    ReadAll(reply);
    return 0;
}
