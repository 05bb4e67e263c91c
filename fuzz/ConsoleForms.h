#pragma once

// What the console's form encoder writes, told independently of the stand-in's decoder, for the
// fuzz targets that hold the two against each other.

#include "FormDecoder.h"
#include "service/FormFields.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

[[noreturn]] inline void Fail(const std::string& what, std::string_view body) {
    std::cerr << what << "\nbody (" << body.size() << " bytes):\n"
              << QByteArray(body.data(), qsizetype(body.size())).toPercentEncoding().toStdString()
              << '\n';
    std::abort();
}

// A plain field's text as ISO-8859-1: one "?" for each character beyond it, a lone surrogate
// being one character.
inline std::string Latin1(const QString& text) {
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        bytes += unit <= 0xFF ? char(unit) : '?';
    }
    return bytes;
}

// The value the service reads for a plain field: the lines the console writes (a line feed ends
// a line, with the CR before it), joined by CR LF, and a line break after an empty last line.
inline std::string ReadPlainValue(const QString& value) {
    const std::string latin1 = Latin1(value);
    std::vector<std::string> lines;
    for (size_t start = 0; start < latin1.size();) {
        size_t end = latin1.find('\n', start);
        const size_t next = end == std::string::npos ? latin1.size() : end + 1;
        if (end == std::string::npos)
            end = latin1.size();
        else if (end > start && latin1[end - 1] == '\r')
            --end;
        lines.push_back(latin1.substr(start, end - start));
        start = next;
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i > 0 ? "\r\n" : "") + lines[i];
    if (!lines.empty() && lines.back().empty())
        joined += "\r\n";
    return devservice::Latin1ToUtf8(joined);
}

// Text from UTF-8 as it is: QString::fromUtf8 drops a byte order mark at the start.
inline QString FromUtf8(const std::string& text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
}

// A form the decoder took must be one the console writes: the console's encoder, given the
// decoded fields, writes the body again byte for byte.
inline void ExpectTheConsoleWritesIt(const devservice::DecodedForm& form,
                                     const QByteArray& boundary, std::string_view body) {
    QList<FormField> fields;
    for (const devservice::DecodedField& field : form.fields)
        fields.append({FromUtf8(field.name), FromUtf8(field.value),
                       field.encoding == devservice::PartEncoding::Utf8 ? FieldEncoding::Utf8
                                                                        : FieldEncoding::Plain});
    const MultipartBody again = BuildMultipartBody(fields, boundary);
    if (std::string_view(again.bytes.constData(), size_t(again.bytes.size())) != body)
        Fail("the decoder took a body the console does not write; the console writes:\n" +
                 again.bytes.toPercentEncoding().toStdString(),
             body);
}

} // namespace fuzz
