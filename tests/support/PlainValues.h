#pragma once

// What the stand-in service reads for a plain field the console wrote, worked out from the wire
// rules alone, so that tests and fuzz targets can hold the encoder and the decoder against it.

#include "FormDecoder.h"

#include <QString>

#include <string>
#include <vector>

// A plain field's text as ISO-8859-1: one "?" for each character beyond it, a lone surrogate
// being one character.
inline std::string PlainLatin1(const QString& text) {
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        bytes += unit <= 0xFF ? char(unit) : '?';
    }
    return bytes;
}

// The value the service reads for a plain field: the lines the console writes (a line feed ends
// a line, with the CR before it), joined by CR LF, and a line break after an empty last line.
inline std::string ReadPlainValue(const QString& value) {
    const std::string latin1 = PlainLatin1(value);
    std::vector<std::string> lines;
    for (size_t start = 0; start < latin1.size();) {
        size_t end = latin1.find('\n', start);
        const size_t next = end == std::string::npos ? latin1.size() : end + 1;
        if (end == std::string::npos)
            end = latin1.size();
        else if (end > start && latin1[end - 1] == '\r')
            --end;
        lines.push_back(latin1.substr(start, end - start));
        start = next;
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i > 0 ? "\r\n" : "") + lines[i];
    if (!lines.empty() && lines.back().empty())
        joined += "\r\n";
    return devservice::Latin1ToUtf8(joined);
}
