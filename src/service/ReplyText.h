#pragma once

#include <QByteArray>
#include <QString>

// A reply as the readers take it: text, or the body as it came when that is valid UTF-8. The
// readers work on UTF-8, so a reply of thousands of visitors is spared its conversion to text
// and back.
class ReplyText {
public:
    ReplyText() = default;
    // Implicit: every reader takes decoded text as well.
    ReplyText(const QString& text) // NOLINT(google-explicit-constructor)
        : text(text) {}
    // The body, which the caller has found to be valid UTF-8 without a byte order mark.
    static ReplyText FromUtf8(const QByteArray& body);

    QString Text() const;
    QByteArray Utf8() const;
    // UTF-8 takes at least a byte per UTF-16 unit, so a text too large is known unconverted.
    qsizetype MinUtf8Size() const { return isUtf8 ? utf8.size() : text.size(); }

    // The same data in memory, which costs no comparison.
    bool IsSharedWith(const ReplyText& other) const;
    bool operator==(const ReplyText& other) const;

private:
    bool isUtf8 = false;
    QString text;
    QByteArray utf8;
};
