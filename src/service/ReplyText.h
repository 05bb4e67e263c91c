#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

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
    // The same for a body whose buffer holds at least `padding` zero bytes after it.
    static ReplyText FromPaddedUtf8(const QByteArray& body, qsizetype padding);

    // The UTF-8 bytes where they lie and how many bytes the buffer holds from their start,
    // padding included; only for a body known padded.
    struct PaddedUtf8 {
        const char* data;
        size_t size;
        size_t capacity;
    };
    std::optional<PaddedUtf8> Padded() const;

    QString Text() const;
    QByteArray Utf8() const;
    // UTF-8 takes at least a byte per UTF-16 unit, so a text too large is known unconverted.
    qsizetype MinUtf8Size() const { return isUtf8 ? utf8.size() : text.size(); }

    // The same data in memory, which costs no comparison.
    bool IsSharedWith(const ReplyText& other) const;
    bool operator==(const ReplyText& other) const;

private:
    bool isUtf8 = false;
    qsizetype padding = 0; // zero bytes after the UTF-8 body in its buffer
    QString text;
    QByteArray utf8;
};
