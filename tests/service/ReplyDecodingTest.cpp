#include "service/ReplyDecoding.h"

#include "platform/FreedMemory.h"
#include "service/ServiceClient.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The text of a reply, long enough to take several rounds of the decoders' output room.
const std::string Text = [] {
    std::string text = "{\"users\":[";
    // The ids are all distinct, because 100003 is prime and larger than 20000, so the text does
    // not simply repeat itself; id 13 gives 102947 % 100003 = 2944. The result is well over 500
    // KB.
    for (int id = 0; id < 20000; ++id)
        text += (id ? ",\"" : "\"") + std::to_string(id * 7919 % 100003) + " Посетитель\"";
    return text + "]}";
}();

std::string Brotli(const std::string& plain) {
    std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    size_t size = packed.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(size);
    return packed;
}

// windowBits as zlib takes them: 15 + 16 gzip, 15 zlib, -15 a bare deflate stream.
std::string Zlib(const std::string& plain, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the whole output, so a single deflate call with Z_FINISH must
    // reach Z_STREAM_END.
    std::string packed(deflateBound(&stream, uLong(plain.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

std::string Zstd(const std::string& plain) {
    std::string packed(ZSTD_compressBound(plain.size()), '\0');
    // ZSTD_compress returns a size or an error code in the same number, so it is checked with
    // ZSTD_isError before it serves as a length.
    const size_t size = ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    packed.resize(size);
    return packed;
}

QByteArray Bytes(const std::string& text) {
    // The explicit length keeps zero bytes in packed data, where a plain C string would end early.
    return QByteArray(text.data(), qsizetype(text.size()));
}

constexpr qsizetype Padding = 64;

std::string Decode(const char* coding, const std::string& body, QByteArray& decoded,
                   qsizetype maxBytes = 64 * 1024 * 1024) {
    return DecodeReplyBody(coding, Bytes(body), decoded, maxBytes, Padding);
}

TEST(ReplyDecoding, EveryOfferedCodingDecodesWithRoomForThePaddingAfterTheText) {
    const struct {
        const char* coding;
        std::string body;
    } cases[] = {
        {"br", Brotli(Text)},
        {"gzip", Zlib(Text, 15 + 16)},
        {"x-gzip", Zlib(Text, 15 + 16)},
        {"deflate", Zlib(Text, 15)},
        {"deflate", Zlib(Text, -15)}, // as some servers send it
        {"zstd", Zstd(Text)},
        {"identity", Text},
        {"", Text},
        {"gzip, br", Brotli(Zlib(Text, 15 + 16))}, // gzip applied first
        {" GZIP ,identity", Zlib(Text, 15 + 16)},
    };
    // One buffer serves all the cases, so each decode must also replace what the previous one left
    // there.
    QByteArray decoded;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        // Twice: what the decoders keep on the thread serves the next reply as the first.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(Decode(c.coding, c.body, decoded), "");
            EXPECT_EQ(decoded.toStdString(), Text);
            // Plain bodies are left out: the spare room is required only where a decoder filled
            // the buffer.
            if (*c.coding && std::string(c.coding) != "identity") {
                EXPECT_GE(decoded.capacity(), decoded.size() + Padding);
            }
        }
    }
}

TEST(ReplyDecoding, ABodyThatDoesNotDecodeOrDecodesPastTheCapFails) {
    const std::string br = Brotli(Text), gzip = Zlib(Text, 15 + 16), zstd = Zstd(Text);
    const struct {
        const char* label;
        const char* coding;
        std::string body;
        qsizetype maxBytes;
    } cases[] = {
        {"unknown coding", "compress", Text, 1 << 26},
        {"not brotli", "br", Text, 1 << 26},
        {"not gzip", "gzip", Text, 1 << 26},
        {"not zstd", "zstd", Text, 1 << 26},
        {"brotli cut short", "br", br.substr(0, br.size() / 2), 1 << 26},
        {"gzip cut short", "gzip", gzip.substr(0, gzip.size() / 2), 1 << 26},
        {"zstd cut short", "zstd", zstd.substr(0, zstd.size() / 2), 1 << 26},
        {"brotli past the cap", "br", br, qsizetype(Text.size()) - 1},
        {"gzip past the cap", "gzip", gzip, qsizetype(Text.size()) - 1},
        {"zstd past the cap", "zstd", zstd, qsizetype(Text.size()) - 1},
        {"brotli then bytes", "br", br + "x", 1 << 26},
    };
    // The cap rows allow one byte less than the text needs, and the cut rows stop halfway, so a
    // decoder must notice a stream that does not reach its end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray decoded;
        EXPECT_NE(Decode(c.coding, c.body, decoded, c.maxBytes), "");
    }
    // A text of exactly the cap is read.
    for (const auto& [coding, body] : {std::pair{"br", br}, {"gzip", gzip}, {"zstd", zstd}}) {
        SCOPED_TRACE(coding);
        QByteArray decoded;
        EXPECT_EQ(Decode(coding, body, decoded, qsizetype(Text.size())), "");
        EXPECT_EQ(decoded.size(), qsizetype(Text.size()));
    }
}

TEST(ReplyDecoding, TheBrotliDecodersBuffersServeTheNextReplyWithoutFreshPages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator pages memory in on its own";
#endif
    // The console's settings: each block of 256 KiB or more is mapped anew when not kept.
    platform::UseTheConsolesMemorySettings();
    // Replies that differ a little, as from tick to tick: the decoder's tables differ in size.
    std::vector<std::string> bodies;
    for (int tick = 0; tick < 4; ++tick) {
        std::string text = Text;
        // Tick 1 overwrites bytes 7, 1004, 2001 and so on; byte 7 becomes '8' from (7 + 1) % 10. A
        // digit may land inside a two-byte letter, which does not matter to brotli.
        for (size_t at = size_t(tick) * 7; at < text.size(); at += 997)
            text[at] = char('0' + (at + size_t(tick)) % 10);
        bodies.push_back(Brotli(text));
    }
    QByteArray decoded;
    // This first round lets the decoder's kept buffers grow to what all four bodies need before
    // faults are counted.
    for (const std::string& body : bodies)
        ASSERT_EQ(Decode("br", body, decoded), "");
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    constexpr int Replies = 12;
    // Twelve replies go three times through the four bodies, and the limit below comes to less
    // than one fault per reply.
    for (int reply = 0; reply < Replies; ++reply)
        ASSERT_EQ(Decode("br", bodies.at(size_t(reply) % bodies.size()), decoded), "");
    getrusage(RUSAGE_THREAD, &after);
    // Paged in afresh, the ring buffer alone would take a page per 4 KiB of the text each time.
    EXPECT_LT(after.ru_minflt - before.ru_minflt, Replies)
        << "pages faulted in over " << Replies << " replies of " << Text.size() << " bytes";
}

// The path a request's reply takes to the readers, as the benchmarks use it: received in the
// pieces libcurl hands on, decoded, padded, and kept from reply to reply.
TEST(ReceivedReplies, ArriveWholeAndPaddedAndFailAsARequestWouldWhenTheyDoNotDecode) {
    const QByteArray type = "application/json; charset=utf-8";
    for (const auto& [coding, body] :
         {std::pair{"br", Brotli(Text)}, {"gzip", Zlib(Text, 15 + 16)}, {"", Text}}) {
        SCOPED_TRACE(coding);
        ASSERT_GT(body.size(), 16u * 1024u); // more than one piece
        const ReplyText reply = ReplyAsReceived("/update", Bytes(body), coding, type);
        EXPECT_EQ(reply.Utf8().toStdString(), Text);
        ASSERT_TRUE(reply.Padded());
        EXPECT_GE(reply.Padded()->capacity, reply.Padded()->size + 32);
    }
    EXPECT_THROW(ReplyAsReceived("/update", Bytes(Text), "br", type), ServiceFailure);
}

TEST(ReceivedReplies, OneAfterAnotherTheyPageInNoFreshMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator pages memory in on its own";
#endif
    platform::UseTheConsolesMemorySettings();
    const QByteArray body = Bytes(Brotli(Text));
    // The readers hold the last reply until the next one is read.
    ReplyText held;
    for (int reply = 0; reply < 4; ++reply)
        held = ReplyAsReceived("/update", body, "br", "application/json");
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    constexpr int Replies = 12;
    for (int reply = 0; reply < Replies; ++reply)
        held = ReplyAsReceived("/update", body, "br", "application/json");
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_LT(after.ru_minflt - before.ru_minflt, Replies)
        << "pages faulted in over " << Replies << " replies of " << Text.size() << " bytes";
}

} // namespace
