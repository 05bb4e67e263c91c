#pragma once

// What the console's form encoder writes, told independently of the stand-in's decoder, for the
// fuzz targets that hold the two against each other.

#include "FormDecoder.h"
#include "PlainValues.h"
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
