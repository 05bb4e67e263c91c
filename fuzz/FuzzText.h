#pragma once

#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace fuzz {

// UTF-16 units as they are in the bytes, lone surrogates included.
inline QString Utf16Units(const std::string& bytes) {
    QString text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return text;
}

// Text of any kind from the fuzzer's input: UTF-8 as the service sends it (faults replaced), or
// UTF-16 units as they are, lone surrogates included.
inline QString ConsumeText(FuzzedDataProvider& input) {
    const bool units = input.ConsumeBool();
    const std::string bytes = input.ConsumeRandomLengthString(512);
    return units ? Utf16Units(bytes) : QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace fuzz
