#include "ProcessStatus.h"
#include "RecordingServer.h"

#include "service/Endpoints.h"
#include "service/ServiceClient.h"

#include <QByteArray>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

struct EncoderDeleter {
    void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
};

// A brotli body that decodes to the JSON object {} with `blanks` spaces before it, made a
// mebibyte at a time so that the test itself never holds the decoded text.
std::string BrotliBlanksThenObject(qsizetype blanks) {
    std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 5);
    std::string encoded;
    const auto feed = [&](const std::string& input, BrotliEncoderOperation operation) {
        size_t available = input.size();
        const auto* next = reinterpret_cast<const uint8_t*>(input.data());
        do {
            // No output buffer of our own: the encoder's is taken below.
            size_t noOutput = 0;
            EXPECT_TRUE(BrotliEncoderCompressStream(encoder.get(), operation, &available, &next,
                                                    &noOutput, nullptr, nullptr));
            size_t size = 0;
            const uint8_t* out = BrotliEncoderTakeOutput(encoder.get(), &size);
            encoded.append(reinterpret_cast<const char*>(out), size);
        } while (available > 0 || BrotliEncoderHasMoreOutput(encoder.get()) ||
                 (operation == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(encoder.get())));
    };
    const std::string mebibyte(1 << 20, ' ');
    for (qsizetype left = blanks; left > 0; left -= qsizetype(mebibyte.size()))
        feed(left >= qsizetype(mebibyte.size()) ? mebibyte : std::string(size_t(left), ' '),
             BROTLI_OPERATION_PROCESS);
    feed("{}", BROTLI_OPERATION_FINISH);
    return encoded;
}

// Lets VmHWM count from now on (the kernel's peak resident size of the process).
bool ResetPeakResidentSize() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

TEST(ReplyCap, ACompressedReplyThatDecodesPastTheCapFailsWithoutTheMemoryToHoldIt) {
    RecordingServer server;
    constexpr qsizetype Decoded = 512 * 1024 * 1024;
    const std::string bomb = BrotliBlanksThenObject(Decoded);
    ASSERT_LT(bomb.size(), 16u * 1024) << "a few kilobytes on the wire";
    server.SetReply({200, "application/json", bomb, {{"Content-Encoding", "br"}}});

#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const long long before = ProcessStatusKib("VmRSS");
    ASSERT_GT(before, 0);
    ASSERT_TRUE(ResetPeakResidentSize());
    {
        ServiceClient client;
        EXPECT_THROW(PostUpdate(client, u"0"_s, u"[]"_s), ServiceFailure);
    }
    const long long peak = ProcessStatusKib("VmHWM");
#if defined(__SANITIZE_ADDRESS__)
    (void)peak;
#else
    // The reply stops growing at the cap: its buffer of 64 MiB, with a copy while it grows, and
    // never the 512 MiB the body decodes to.
    EXPECT_LT(peak - before, MaxReplyBytes * 5 / 2 / 1024)
        << "before " << before << " KiB, peak " << peak << " KiB";
#endif

    // The same reply under the cap is read: it is the size that fails, not the coding.
    server.SetReply({200,
                     "application/json",
                     BrotliBlanksThenObject(MaxReplyBytes - 1024),
                     {{"Content-Encoding", "br"}}});
    ServiceClient client;
    EXPECT_EQ(PostUpdate(client, u"0"_s, u"[]"_s).Utf8().size(), MaxReplyBytes - 1024 + 2);
}

} // namespace
