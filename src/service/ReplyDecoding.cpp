#include "service/ReplyDecoding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <QList>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

const char* const TooLarge = "reply larger than the cap";

// Output room grows in steps this large at least, doubling as the text grows.
constexpr qsizetype FirstRoom = 64 * 1024;

// Extends `out` past its text by room for more output and returns the room's size: 0 once the
// text is past maxBytes. The decoders stop short of filling the room to say they are done, so
// it goes a byte past the cap, and a text of exactly maxBytes is still read.
qsizetype OpenRoom(QByteArray& out, qsizetype maxBytes, qsizetype padding) {
    const qsizetype at = out.size();
    if (at > maxBytes)
        return 0;
    const qsizetype wanted = std::min(at + std::max(FirstRoom, at), maxBytes + 1);
    if (out.capacity() < wanted + padding)
        out.reserve(wanted + padding);
    out.resize(wanted);
    return wanted - at;
}

// The brotli decoder's blocks (its ring buffer above all, megabytes for a large window), kept
// on the thread for the next reply: fresh pages for them each reply cost more than the decoding.
class KeptBlocks {
public:
    ~KeptBlocks() {
        for (const auto& [block, size] : free)
            std::free(block);
    }

    static void* Allocate(void* self, size_t size) {
        auto& kept = static_cast<KeptBlocks*>(self)->free;
        const auto fits = std::find_if(kept.begin(), kept.end(),
                                       [size](const auto& block) { return block.second == size; });
        Header* header = nullptr;
        if (fits != kept.end()) {
            header = static_cast<Header*>(fits->first);
            kept.erase(fits);
        } else {
            header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
            if (!header)
                return nullptr;
            header->size = size;
        }
        return header + 1;
    }

    static void Free(void* self, void* address) {
        if (!address)
            return;
        auto& kept = static_cast<KeptBlocks*>(self)->free;
        Header* header = static_cast<Header*>(address) - 1;
        if (kept.size() >= MaxKept) {
            // The small tables vary from reply to reply; the ring buffer, the largest, stays.
            const auto smallest =
                std::min_element(kept.begin(), kept.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            if (smallest->second >= header->size) {
                std::free(header);
                return;
            }
            std::free(smallest->first);
            kept.erase(smallest);
        }
        kept.emplace_back(header, header->size);
    }

private:
    struct alignas(16) Header {
        size_t size;
    };
    // The decoder makes its state and ring buffer the same from reply to reply, and tables
    // whose sizes vary with the reply.
    static constexpr size_t MaxKept = 16;
    std::vector<std::pair<void*, size_t>> free;
};

struct BrotliDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::string Brotli(const QByteArray& in, QByteArray& out, qsizetype maxBytes, qsizetype padding) {
    thread_local KeptBlocks blocks;
    const std::unique_ptr<BrotliDecoderState, BrotliDeleter> decoder(
        BrotliDecoderCreateInstance(&KeptBlocks::Allocate, &KeptBlocks::Free, &blocks));
    if (!decoder)
        return "no memory for the brotli decoder";
    size_t available = size_t(in.size());
    const auto* next = reinterpret_cast<const uint8_t*>(in.constData());
    for (;;) {
        const qsizetype at = out.size();
        const qsizetype room = OpenRoom(out, maxBytes, padding);
        if (room == 0)
            return TooLarge;
        size_t left = size_t(room);
        auto* target = reinterpret_cast<uint8_t*>(out.data() + at);
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available, &next, &left, &target, nullptr);
        out.resize(at + room - qsizetype(left));
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out.size() > maxBytes ? TooLarge
                   : available == 0      ? std::string()
                                         : "data after the brotli stream";
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return std::string("brotli: ") +
                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()));
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return "brotli stream cut short";
    }
}

// gzip (windowBits 15 + 16), zlib (15) or raw deflate (-15).
std::string Zlib(const QByteArray& in, QByteArray& out, qsizetype maxBytes, qsizetype padding,
                 int windowBits) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return "no memory for the zlib decoder";
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    stream.avail_in = uInt(in.size());
    for (;;) {
        const qsizetype at = out.size();
        const qsizetype room = OpenRoom(out, maxBytes, padding);
        if (room == 0)
            return TooLarge;
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        stream.avail_out = uInt(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        out.resize(at + room - qsizetype(stream.avail_out));
        if (result == Z_STREAM_END)
            return out.size() > maxBytes ? TooLarge : std::string();
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            return "compressed stream cut short";
        if (result != Z_OK && result != Z_BUF_ERROR)
            return std::string("zlib: ") + (stream.msg ? stream.msg : "bad data");
    }
}

std::string Deflate(const QByteArray& in, QByteArray& out, qsizetype maxBytes, qsizetype padding) {
    // "deflate" is the zlib format, though some servers send the bare stream.
    const std::string zlib = Zlib(in, out, maxBytes, padding, 15);
    if (zlib.empty() || !out.isEmpty())
        return zlib;
    return Zlib(in, out, maxBytes, padding, -15);
}

struct ZstdDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

std::string Zstd(const QByteArray& in, QByteArray& out, qsizetype maxBytes, qsizetype padding) {
    thread_local const std::unique_ptr<ZSTD_DCtx, ZstdDeleter> context(ZSTD_createDCtx());
    if (!context)
        return "no memory for the zstd decoder";
    ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only);
    ZSTD_inBuffer input{in.constData(), size_t(in.size()), 0};
    for (;;) {
        const qsizetype at = out.size();
        const qsizetype room = OpenRoom(out, maxBytes, padding);
        if (room == 0)
            return TooLarge;
        ZSTD_outBuffer output{out.data() + at, size_t(room), 0};
        const size_t result = ZSTD_decompressStream(context.get(), &output, &input);
        out.resize(at + qsizetype(output.pos));
        if (ZSTD_isError(result))
            return std::string("zstd: ") + ZSTD_getErrorName(result);
        if (result == 0 && input.pos == input.size)
            return out.size() > maxBytes ? TooLarge : std::string();
        if (input.pos == input.size && output.pos < output.size)
            return "zstd stream cut short";
    }
}

std::string DecodeOne(const QByteArray& coding, const QByteArray& in, QByteArray& out,
                      qsizetype maxBytes, qsizetype padding) {
    if (coding == "br")
        return Brotli(in, out, maxBytes, padding);
    if (coding == "gzip" || coding == "x-gzip")
        return Zlib(in, out, maxBytes, padding, 15 + 16);
    if (coding == "deflate")
        return Deflate(in, out, maxBytes, padding);
    if (coding == "zstd")
        return Zstd(in, out, maxBytes, padding);
    return "unrecognized content encoding " + coding.toStdString();
}

} // namespace

namespace {

QList<QByteArray> Codings(const QByteArray& contentEncoding) {
    QList<QByteArray> codings;
    for (const QByteArray& coding : contentEncoding.split(',')) {
        const QByteArray name = coding.trimmed().toLower();
        if (!name.isEmpty() && name != "identity")
            codings.append(name);
    }
    return codings;
}

} // namespace

bool NamesAContentCoding(const QByteArray& contentEncoding) {
    return !Codings(contentEncoding).isEmpty();
}

std::string DecodeReplyBody(const QByteArray& contentEncoding, const QByteArray& body,
                            QByteArray& decoded, qsizetype maxBytes, qsizetype padding) {
    const QList<QByteArray> codings = Codings(contentEncoding);
    decoded.resize(0);
    if (codings.isEmpty()) {
        decoded = body;
        return std::string();
    }
    // The last coding applied is undone first; between two, a buffer of their own.
    QByteArray input = body;
    for (qsizetype i = codings.size() - 1; i >= 0; --i) {
        QByteArray output = i == 0 ? std::move(decoded) : QByteArray();
        output.resize(0);
        if (std::string failed = DecodeOne(codings.at(i), input, output, maxBytes, padding);
            !failed.empty())
            return failed;
        if (i == 0)
            decoded = std::move(output);
        else
            input = std::move(output);
    }
    return std::string();
}
