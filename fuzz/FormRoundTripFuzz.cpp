// Fields the console may send, through the console's encoder and the stand-in's decoder: every
// body is taken, and each value comes back as the encoder represents it.
//
// Input, field after field until it runs out: a flags byte (bit 0: an 8bit UTF-8 field rather
// than a plain one; bits 1-2: the value's bytes as ISO-8859-1, UTF-8 or UTF-16LE units), the
// name's length and bytes (letters, digits and "_" kept), the value's length (two bytes, little
// endian) and bytes.
#include "ConsoleForms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Reads the input from the front; past its end, bytes are 0 and byte runs empty.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::span<const uint8_t> Bytes(size_t count) {
        count = std::min(count, size - at);
        at += count;
        return {data + at - count, count};
    }
};

QString Value(std::span<const uint8_t> bytes, int kind) {
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    switch (kind) {
    case 0:
        return QString::fromLatin1(text, qsizetype(bytes.size()));
    case 1:
        return QString::fromUtf8(text, qsizetype(bytes.size()));
    default: {
        QString units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units += QChar(char16_t(bytes[i] | bytes[i + 1] << 8));
        return units;
    }
    }
}

bool NameCharacter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray boundary = "----------ulmora0123456789abcdef0123456789abcdef";
    QList<FormField> fields;
    Input input{data, size};
    while (input.More() && fields.size() < 16) {
        const uint8_t flags = input.Byte();
        QString name;
        for (const uint8_t c : input.Bytes(1 + input.Byte() % 16))
            if (NameCharacter(c))
                name += QChar(char16_t(c));
        if (name.isEmpty())
            name = QString(u'f') + QString::number(fields.size());
        const size_t low = input.Byte();
        const size_t valueLength = (low | size_t(input.Byte()) << 8) % 1024;
        fields.append({name, Value(input.Bytes(valueLength), (flags >> 1) % 3),
                       flags & 1 ? FieldEncoding::Utf8 : FieldEncoding::Plain});
    }

    const MultipartBody body = BuildMultipartBody(fields, boundary);
    const std::string_view bytes(body.bytes.constData(), size_t(body.bytes.size()));
    // A value holding the boundary breaks any multipart body; the console's boundaries are
    // random, 128 bits of them.
    if (body.bytes.count("--" + boundary) != fields.size() + 1)
        return 0;
    const devservice::DecodedForm form =
        devservice::DecodeForm(body.ContentType().toStdString(), bytes);
    if (!form.ok())
        fuzz::Fail("the decoder refused what the console writes: " + form.error, bytes);
    if (form.fields.size() != size_t(fields.size()))
        fuzz::Fail("another number of fields", bytes);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FormField& sent = fields[i];
        const devservice::DecodedField& read = form.fields[size_t(i)];
        const bool plain = sent.encoding == FieldEncoding::Plain;
        const std::string expected =
            plain ? ReadPlainValue(sent.value) : sent.value.toUtf8().toStdString();
        if (read.name != sent.name.toStdString() ||
            read.encoding != (plain ? devservice::PartEncoding::QuotedPrintable
                                    : devservice::PartEncoding::Utf8))
            fuzz::Fail("field " + std::to_string(i) + " comes back with another name or encoding",
                       bytes);
        if (read.value != expected)
            fuzz::Fail("field " + std::to_string(i) + " comes back as \"" + read.value +
                           "\", not \"" + expected + "\"",
                       bytes);
    }
    fuzz::ExpectTheConsoleWritesIt(form, boundary, bytes);
    return 0;
}
