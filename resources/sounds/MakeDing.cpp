// Writes the notice's "DING": a short bell-like chime as 16-bit mono PCM in a wave file. The build
// runs it, so the sound in the resources is made from this source and nothing else.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int SampleRate = 22050;
// Half a second: over before the next tick can raise the notice again.
constexpr int SampleCount = SampleRate / 2;

void PutU16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
    PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutTag(std::vector<unsigned char>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const std::uint32_t dataBytes = SampleCount * 2;
    std::vector<unsigned char> wave;
    PutTag(wave, "RIFF");
    PutU32(wave, 36 + dataBytes);
    PutTag(wave, "WAVE");
    PutTag(wave, "fmt ");
    PutU32(wave, 16);
    PutU16(wave, 1); // PCM
    PutU16(wave, 1); // mono
    PutU32(wave, SampleRate);
    PutU32(wave, SampleRate * 2);
    PutU16(wave, 2);
    PutU16(wave, 16);
    PutTag(wave, "data");
    PutU32(wave, dataBytes);

    // Two partials of a small bell, each dying away; a few milliseconds of attack so the start
    // does not click.
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < SampleCount; ++i) {
        const double t = double(i) / SampleRate;
        const double attack = std::min(1.0, t / 0.004);
        const double tone = 0.65 * std::exp(-6.0 * t) * std::sin(2 * pi * 1318.5 * t) +
                            0.25 * std::exp(-9.0 * t) * std::sin(2 * pi * 2637.0 * t);
        // The last samples fall to silence so that a cut-off start of the next one is clean.
        const double tail = std::min(1.0, double(SampleCount - i) / (SampleRate * 0.01));
        const auto sample = static_cast<std::int16_t>(std::lround(32767 * attack * tail * tone));
        PutU16(wave, static_cast<std::uint16_t>(sample));
    }

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(wave.data(), 1, wave.size(), file) == wave.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
