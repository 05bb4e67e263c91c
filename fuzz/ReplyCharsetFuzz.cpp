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

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// The content type's way of naming the charset, by the bits of flags: quoted or not, in any
// letter case, among other parameters, or not at all.
QByteArray ContentType(uint8_t flags, const QByteArray& charset) {
    QByteArray type = flags & 1 ? "application/json" : "text/html";
    if (flags & 2)
        type += "; boundary=x";
    if (charset.isEmpty() && flags & 4)
        return type;
    const QByteArray name = flags & 8 ? " CharSet=" : "charset=";
    type += ';' + name + (flags & 16 ? '"' + charset + '"' : charset);
    if (flags & 32)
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
    // The charset: one of the list, or a name of the input's own after its length; the content
    // type's form; whether the body is a text written in the charset (UTF-8 or UTF-16 units in
    // the input), or bytes as they come; the body.
    const auto next = [&]() -> uint8_t {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    };
    const uint8_t choice = next();
    const bool ownName = choice >= Charsets.size();
    QByteArray charset;
    if (ownName) {
        const size_t length = std::min<size_t>(next() % 25, size);
        charset = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
        data += length;
        size -= length;
    } else {
        charset = Charsets[choice];
    }
    const QByteArray contentType = ContentType(next(), charset);
    const uint8_t bodyKind = next();
    const bool written = bodyKind & 1;
    const std::string rest(reinterpret_cast<const char*>(data), size);
    QString text;
    QByteArray body(rest.data(), qsizetype(rest.size()));
    QStringEncoder encoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    if (written && encoder.isValid()) {
        text = bodyKind & 2 ? fuzz::Utf16Units(rest) : QString::fromUtf8(body);
        body = encoder.encode(text);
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
        // was, but for a leading byte order mark, which the decoder drops, or a leading U+FFFE,
        // whose bytes are the other byte order's mark to a decoder not told the order.
        const bool unicode = charset.isEmpty() || charset.toLower().startsWith("utf");
        if (written && unicode && text == QString::fromUtf8(text.toUtf8()) &&
            !text.startsWith(QChar(0xFEFF)) && !text.startsWith(QChar(0xFFFE)))
            Check(reply.Text() == text, "a text written in its charset reads back");
    }
    ReadAll(reply);
    return 0;
}
