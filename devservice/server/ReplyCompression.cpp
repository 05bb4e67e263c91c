/*
 * Picks a content coding from an Accept-Encoding header and encodes reply bodies in it.
 * PreferredCoding puts its questions to Accepts; CodingName and EncodeBody then map the chosen
 * value to a header name and to an encoder. A body is encoded whole in memory, and a failed
 * encoder gives std::nullopt, which a caller can tell from an empty body.
 */
#include "ReplyCompression.h"

#include <httplib.h>

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>

namespace devservice {
namespace {

// A web server compresses dynamic replies at a middle quality: the highest (httplib's own
// brotli setting) takes about a second for a large update reply.
constexpr int BrotliQuality = 5;

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// std::equal with both ends given is false for texts of different length. The casts matter because
// std::tolower is undefined for negative values, which a signed char gives for bytes above 0x7F.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether the header takes the coding: named (or "*") without "q=0".
bool Accepts(std::string_view acceptEncoding, std::string_view coding) {
    // Stays false unless a "*" item changes it, so an empty header takes no coding.
    bool accepted = false;
    while (!acceptEncoding.empty()) {
        const size_t comma = acceptEncoding.find(',');
        std::string_view item = acceptEncoding.substr(0, comma);
        // The last item has no comma. Adding 1 to npos would wrap to 0, nothing would be removed
        // and the loop would not end.
        acceptEncoding.remove_prefix(comma == std::string_view::npos ? acceptEncoding.size()
                                                                     : comma + 1);
        const size_t semicolon = item.find(';');
        const std::string_view name = Trimmed(item.substr(0, semicolon));
        bool refused = false;
        if (semicolon != std::string_view::npos) {
            std::string_view parameter = Trimmed(item.substr(semicolon + 1));
            if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
                parameter[1] == '=') {
                const std::string_view weight = Trimmed(parameter.substr(2));
                // A weight of zeros and points alone counts as zero: "q=0" and "q=0.000" refuse
                // the coding, "q=0.5" does not.
                refused = !weight.empty() && std::all_of(weight.begin(), weight.end(), [](char c) {
                    return c == '0' || c == '.';
                });
            }
        }
        if (EqualsIgnoringCase(name, coding))
            return !refused; // a coding named outright overrides "*"
        // No return yet, because the coding may still be named further on: "*, br;q=0" refuses
        // "br" although "*" took it.
        if (name == "*")
            accepted = !refused;
    }
    return accepted;
}

std::optional<std::string> Gzip(std::string_view body) {
    httplib::detail::gzip_compressor compressor;
    std::string encoded;
    // The argument true marks this as the last piece of the body, so the stream is finished within
    // the one call.
    const bool done =
        compressor.compress(body.data(), body.size(), true, [&](const char* data, size_t length) {
            encoded.append(data, length);
            return true;
        });
    return done ? std::optional(std::move(encoded)) : std::nullopt;
}

std::optional<std::string> Brotli(std::string_view body) {
    // The bound is 0 when it does not fit in size_t, which the test for an empty buffer catches
    // below.
    std::string encoded(BrotliEncoderMaxCompressedSize(body.size()), '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    size_t length = encoded.size();
    if (encoded.empty() ||
        !BrotliEncoderCompress(BrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                               reinterpret_cast<const uint8_t*>(body.data()), &length,
                               reinterpret_cast<uint8_t*>(encoded.data())))
        return std::nullopt;
    encoded.resize(length);
    return encoded;
}

} // namespace

ContentCoding PreferredCoding(std::string_view acceptEncoding) {
    // Weights are not ranked against each other: "gzip;q=1, br;q=0.1" still gives Brotli.
    if (Accepts(acceptEncoding, "br"))
        return ContentCoding::Brotli;
    if (Accepts(acceptEncoding, "gzip"))
        return ContentCoding::Gzip;
    return ContentCoding::Identity;
}

const char* CodingName(ContentCoding coding) {
    switch (coding) {
    case ContentCoding::Gzip:
        return "gzip";
    case ContentCoding::Brotli:
        return "br";
    case ContentCoding::Identity:
        break;
    }
    return "";
}

std::optional<std::string> EncodeBody(std::string_view body, ContentCoding coding) {
    switch (coding) {
    case ContentCoding::Gzip:
        return Gzip(body);
    case ContentCoding::Brotli:
        return Brotli(body);
    case ContentCoding::Identity:
        break;
    }
    return std::string(body);
}

} // namespace devservice
