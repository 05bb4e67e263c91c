/*
 * Keeps a reply in the one form isUtf8 selects and converts to the other on request, anew each
 * time.
 */
#include "service/ReplyText.h"

ReplyText ReplyText::FromUtf8(const QByteArray& body) {
    ReplyText reply;
    reply.isUtf8 = true;
    // Shares the caller's buffer instead of copying it, so padding behind the body stays in reach.
    reply.utf8 = body;
    return reply;
}

ReplyText ReplyText::FromPaddedUtf8(const QByteArray& body, qsizetype padding) {
    ReplyText reply = FromUtf8(body);
    reply.padding = padding;
    return reply;
}

std::optional<ReplyText::PaddedUtf8> ReplyText::Padded() const {
    if (!isUtf8 || padding == 0)
        return std::nullopt;
    // A 100-byte body with padding 64 gives size 100, capacity 164.
    return PaddedUtf8{utf8.constData(), size_t(utf8.size()), size_t(utf8.size() + padding)};
}

QString ReplyText::Text() const {
    return isUtf8 ? QString::fromUtf8(utf8) : text;
}

QByteArray ReplyText::Utf8() const {
    return isUtf8 ? utf8 : text.toUtf8();
}

bool ReplyText::IsSharedWith(const ReplyText& other) const {
    if (isUtf8 != other.isUtf8)
        return false;
    return isUtf8 ? utf8.isSharedWith(other.utf8) : text.isSharedWith(other.text);
}

bool ReplyText::operator==(const ReplyText& other) const {
    if (isUtf8 == other.isUtf8)
        return isUtf8 ? utf8 == other.utf8 : text == other.text;
    // Forms differ: the UTF-16 side is converted, so equal text still compares equal.
    return Utf8() == other.Utf8();
}
