#pragma once

#include <QByteArray>

#include <string>

// Whether a Content-Encoding lists any coding besides "identity".
bool NamesAContentCoding(const QByteArray& contentEncoding);

// Decodes a reply body from the content codings its Content-Encoding lists (in the order they
// were applied: "gzip", "x-gzip", "deflate", "br", "zstd", "identity") into `decoded`, growing
// it as needed with `padding` bytes of room after the text. The decoders' own buffers are kept
// on the calling thread from reply to reply. Returns the reason it failed, empty on success: a
// coding it does not know, a body that does not decode, or text past `maxBytes`.
std::string DecodeReplyBody(const QByteArray& contentEncoding, const QByteArray& body,
                            QByteArray& decoded, qsizetype maxBytes, qsizetype padding);
