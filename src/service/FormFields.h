#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

enum class FieldEncoding {
    Plain, // ISO-8859-1, quoted-printable
    Utf8,  // UTF-8, 8bit
};

struct FormField {
    QString name;
    QString value;
    FieldEncoding encoding = FieldEncoding::Plain;
};

inline FormField PlainField(const QString& name, const QString& value) {
    return {name, value, FieldEncoding::Plain};
}
inline FormField Utf8Field(const QString& name, const QString& value) {
    return {name, value, FieldEncoding::Utf8};
}

// ISO-8859-1 bytes of the text, one "?" for every character above U+00FF.
QByteArray ToLatin1OrQuestionMark(const QString& text);

// Quoted-printable of a plain field's value, line by line, every line ended by CR LF.
QByteArray QuotedPrintable(const QByteArray& bytes);

// The part's body as it goes on the wire.
QByteArray EncodedFieldValue(const FormField& field);

struct MultipartBody {
    QByteArray boundary;
    QByteArray bytes;
    QByteArray ContentType() const { return "multipart/form-data; boundary=" + boundary; }
};

// A fresh random boundary each call.
QByteArray NewBoundary();

MultipartBody BuildMultipartBody(const QList<FormField>& fields,
                                 const QByteArray& boundary = NewBoundary());
