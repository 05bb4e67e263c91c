/*
 * Turns a list of form fields into a multipart/form-data body. For each field in list order,
 * BuildMultipartBody writes a delimiter, the headers and the value as EncodedFieldValue gives it,
 * then one closing delimiter. Plain values become Latin-1 and then quoted-printable; the others go
 * as raw UTF-8. Each non-empty value brings its own CR LF, so that the next delimiter starts a
 * line.
 */
#include "service/FormFields.h"

#include <QRandomGenerator>

QByteArray ToLatin1OrQuestionMark(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    // Going through UCS-4 joins surrogate pairs, so an emoji gives one "?" and not two.
    for (char32_t c : text.toUcs4())
        bytes += c <= 0xFF ? char(c) : '?';
    return bytes;
}

namespace {

// Tested after a byte is written: a line can reach 69 + 3 = 72 characters, 73 with the "=", within
// the 76 that quoted-printable allows.
constexpr qsizetype SoftBreakAt = 70;

void AppendEscaped(QByteArray& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '=';
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

void EncodeLine(QByteArrayView line, QByteArray& out) {
    qsizetype encodedLength = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // A blank stays literal except as the last byte of the line, where quoted-printable
        // forbids it; a dot is escaped only where an encoded line starts.
        const bool literal =
            (byte >= 33 && byte <= 126 && byte != '=' && !(byte == '.' && encodedLength == 0)) ||
            ((byte == ' ' || byte == '\t') && !last);
        if (literal) {
            out += char(byte);
            encodedLength += 1;
        } else {
            AppendEscaped(out, byte);
            encodedLength += 3;
        }
        if (encodedLength >= SoftBreakAt) {
            out += "=\r\n";
            encodedLength = 0;
        }
    }
    out += "\r\n";
}

} // namespace

QByteArray QuotedPrintable(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4 + 8);
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        qsizetype lineEnd = end;
        // CR goes only as part of a CR LF; one at the end of a text without LF stays and is
        // written as "=0D".
        if (end < bytes.size() && lineEnd > start && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        EncodeLine(QByteArrayView(bytes).sliced(start, lineEnd - start), out);
        start = next;
    }
    return out;
}

QByteArray EncodedFieldValue(const FormField& field) {
    // An empty value adds nothing, not even a CR LF: the blank line after the headers already puts
    // the delimiter on a new line.
    if (field.value.isEmpty())
        return {};
    if (field.encoding == FieldEncoding::Plain)
        return QuotedPrintable(ToLatin1OrQuestionMark(field.value));
    return field.value.toUtf8() + "\r\n";
}

QByteArray NewBoundary() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QByteArray random(reinterpret_cast<const char*>(words), sizeof words);
    return "----------ulmora" + random.toHex();
}

MultipartBody BuildMultipartBody(const QList<FormField>& fields, const QByteArray& boundary) {
    MultipartBody body{boundary, {}};
    for (const FormField& field : fields) {
        body.bytes += "--" + boundary + "\r\n";
        body.bytes += "Content-Disposition: form-data; name=\"" + field.name.toUtf8() + "\"\r\n";
        if (field.encoding == FieldEncoding::Plain)
            body.bytes += "Content-Type: text/plain\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n";
        else
            body.bytes += "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n";
        body.bytes += "\r\n";
        body.bytes += EncodedFieldValue(field);
    }
    body.bytes += "--" + boundary + "--\r\n";
    return body;
}
