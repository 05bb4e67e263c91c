/*
 * Reads a multipart/form-data body into named fields and holds it to one exact byte form.
 * DecodeForm takes the boundary from the content type and walks the parts in order; a value goes
 * either through DecodeQuotedPrintable and Latin1ToUtf8 or through IsValidUtf8, so it ends up as
 * UTF-8. Quoted-printable text is checked by encoding each decoded line again with EncodeLine and
 * comparing the two. A bad form is reported through the error text, not by an exception: the first
 * fault ends the decoding, and CheckFields passes that error on before it compares names and
 * encodings.
 */
#include "FormDecoder.h"

#include <algorithm>
#include <cstddef>

namespace devservice {
namespace {

constexpr std::string_view Crlf = "\r\n";

// substr stops at the end of the text, so a text shorter than the prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Returns an empty string exactly when it sets error. The boundary runs to the end of the header,
// without quotes.
std::string BoundaryOf(std::string_view contentType, std::string& error) {
    constexpr std::string_view prefix = "multipart/form-data; boundary=";
    if (!StartsWith(contentType, prefix)) {
        error = "content type is not \"multipart/form-data; boundary=...\"";
        return {};
    }
    std::string boundary(contentType.substr(prefix.size()));
    // 70 characters is the longest boundary that MIME allows. The refused characters rule out a
    // quoted boundary and a further parameter after a semicolon.
    if (boundary.empty() || boundary.size() > 70 ||
        boundary.find_first_of(" \t\r\n\";") != std::string::npos) {
        error = "bad boundary";
        return {};
    }
    return boundary;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower-case digits are not what the console writes
}

// One line of a value as the contract encodes it, soft breaks included, ended by CR LF.
std::string EncodeLine(std::string_view line) {
    static constexpr char hex[] = "0123456789ABCDEF";
    constexpr size_t softBreakAt = 70;
    std::string out;
    size_t encodedLength = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // A dot is escaped as =2E where an encoded line starts, after a soft break too, since
        // encodedLength is then 0 again. A space or tab is escaped only as the last byte of the
        // value's line; before a soft break it stays as it is, because the "=" follows it.
        const bool literal =
            (c >= 33 && c <= 126 && c != '=' && !(c == '.' && encodedLength == 0)) ||
            ((c == ' ' || c == '\t') && !last);
        if (literal) {
            out += char(c);
            encodedLength += 1;
        } else {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
            encodedLength += 3;
        }
        // The break follows the byte that reaches the limit. At 69 an escape brings the line to
        // 72, and with the "=" to 73, within the decoder's 76. The test also runs after the last
        // byte: 70 plain characters give a soft break and then an empty encoded line.
        if (encodedLength >= softBreakAt) {
            out += "=\r\n";
            encodedLength = 0;
        }
    }
    out += Crlf;
    return out;
}

} // namespace

// Works with two kinds of line: lineStart follows the encoded lines, valueLineStart the value's
// own lines, which soft breaks may spread over several encoded ones. Empty input counts as one
// empty line and gives CR LF, so a caller with no line at all must not call this. After a false
// return latin1 may hold part of the text.
bool DecodeQuotedPrintable(std::string_view encoded, std::string& latin1, std::string& error) {
    latin1.clear();
    size_t lineStart = 0;
    // Where the current line of the value began, in the encoded text and in the decoded bytes.
    size_t valueLineStart = 0;
    size_t decodedLineStart = 0;
    while (true) {
        size_t lineEnd = encoded.find(Crlf, lineStart);
        const bool lastLine = lineEnd == std::string_view::npos;
        if (lastLine)
            lineEnd = encoded.size();
        const std::string_view line = encoded.substr(lineStart, lineEnd - lineStart);
        if (line.size() > 76) {
            error = "quoted-printable line longer than 76 characters";
            return false;
        }
        bool softBreak = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c == '=') {
                if (i + 1 == line.size()) {
                    softBreak = true;
                    break;
                }
                // Both digits must stand on this encoded line; an escape cut off by its end gives
                // -1 and is refused.
                const int high = i + 2 < line.size() ? HexValue(line[i + 1]) : -1;
                const int low = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    error = "bad quoted-printable escape";
                    return false;
                }
                if (high * 16 + low == '\n') {
                    // The console breaks lines at every line feed: it never escapes one.
                    error = "quoted-printable escapes a line feed";
                    return false;
                }
                latin1 += char(high * 16 + low);
                i += 2;
            } else if ((c >= 33 && c <= 126) || ((c == ' ' || c == '\t') && i + 1 < line.size())) {
                latin1 += char(c);
            } else {
                // Reached also by a space or tab at the end of an encoded line, and by a CR or LF
                // that is not part of a CR LF pair.
                error = "byte that quoted-printable must escape";
                return false;
            }
        }
        if (lastLine && softBreak) {
            error = "quoted-printable ends in a soft break";
            return false;
        }
        if (!softBreak) {
            // Canonical: exactly the escapes and soft breaks the contract's encoder writes.
            const std::string_view wire = encoded.substr(valueLineStart, lineEnd - valueLineStart);
            // EncodeLine ends its result with CR LF and wire leaves it out, hence the two extra
            // bytes in the size. "=41" decodes to "A", which encodes to "A" CR LF: 3 bytes against
            // 3 + 2, so the needless escape is refused.
            const std::string canonical =
                EncodeLine(std::string_view(latin1).substr(decodedLineStart));
            if (canonical.size() != wire.size() + Crlf.size() ||
                canonical.compare(0, wire.size(), wire) != 0) {
                error = "quoted-printable escapes or soft breaks differ from the contract's";
                return false;
            }
            // An empty last line is the only way the console shows that a value ends in a line
            // break (see the header).
            if (lastLine && decodedLineStart < latin1.size())
                return true;
            // For "a" CR LF the first pass adds CR LF after "a". The last line is then empty,
            // decodedLineStart equals the size, and a second CR LF is added: "a\r\n\r\n".
            latin1 += Crlf;
            if (lastLine)
                return true;
            // Moved only at a hard break. A soft break leaves both starts alone, so the whole
            // value line is compared at once.
            valueLineStart = lineEnd + Crlf.size();
            decodedLineStart = latin1.size();
        }
        // The last line has returned by now, so lineEnd is a real CR LF and the new start is at
        // most the size of encoded.
        lineStart = lineEnd + Crlf.size();
    }
}

// A Latin-1 byte is its own code point, so the upper half takes two bytes: 0xE9 becomes 0xC3 0xA9.
std::string Latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char byte : latin1) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// Empty text is valid. The lead byte ranges already refuse stray continuation bytes, the two-byte
// overlong leads 0xC0 and 0xC1, and everything from 0xF5 up.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        char32_t codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte; a sequence cut off by the end of the
        // text is refused before it is read.
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // E0 80 80 gives 0, below 0x800, and is overlong. ED A0 80 gives 0xD800, a surrogate,
        // which the next test refuses.
        const bool overlong =
            (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// On an error the fields read so far stay in the form, so ok() must be asked before they are used.
DecodedForm DecodeForm(std::string_view contentType, std::string_view body) {
    DecodedForm form;
    const std::string boundary = BoundaryOf(contentType, form.error);
    if (!form.ok())
        return form;
    const std::string delimiter = "--" + boundary;
    const std::string nextDelimiter = "\r\n" + delimiter;
    if (!StartsWith(body, delimiter)) {
        form.error = "body does not start with the boundary";
        return form;
    }
    size_t position = delimiter.size();
    // At the top of each pass, position stands just behind a boundary.
    while (true) {
        const std::string_view rest = body.substr(position);
        // Compared as a whole, so nothing may follow the closing boundary. A body with no parts is
        // accepted with no fields.
        if (rest == "--\r\n")
            return form;
        if (!StartsWith(rest, Crlf)) {
            form.error = "boundary line not followed by CR LF or by the closing \"--\" CR LF";
            return form;
        }
        position += Crlf.size();

        // Header lines up to the empty line.
        std::vector<std::string_view> headers;
        size_t emptyLine = std::string_view::npos;
        while (true) {
            const size_t lineEnd = body.find(Crlf, position);
            if (lineEnd == std::string_view::npos) {
                form.error = "part headers not ended by an empty line";
                return form;
            }
            if (lineEnd == position) {
                emptyLine = position;
                break;
            }
            // Stops at a fourth header line; fewer than three are refused further down.
            if (headers.size() == 3) {
                form.error = "part has more than three header lines";
                return form;
            }
            headers.push_back(body.substr(position, lineEnd - position));
            position = lineEnd + Crlf.size();
        }

        // The CR LF before the next boundary belongs to the boundary; an empty value has no
        // line at all, and the CR LF of the empty line then serves.
        const size_t end = body.find(nextDelimiter, emptyLine);
        if (end == std::string_view::npos) {
            form.error = "part not ended by the boundary";
            return form;
        }
        const bool empty = end == emptyLine;
        // For an empty value, starting after the empty line would put the start past end and make
        // the length below wrap round.
        const size_t contentStart = empty ? end : emptyLine + Crlf.size();
        DecodedField field;
        field.encoded = std::string(body.substr(contentStart, end - contentStart));
        // A value line that merely begins with the boundary ends the part here too; the check at
        // the top of the loop then refuses what follows it.
        position = end + nextDelimiter.size();

        constexpr std::string_view dispositionPrefix = "Content-Disposition: form-data; name=\"";
        if (headers.size() != 3 || !StartsWith(headers[0], dispositionPrefix) ||
            headers[0].back() != '"') {
            form.error = "part headers are not Content-Disposition, Content-Type, "
                         "Content-Transfer-Encoding";
            return form;
        }
        // If the header stops at the opening quote, the length wraps round to the largest size_t,
        // substr gives an empty name and the check below refuses it.
        field.name = std::string(headers[0].substr(
            dispositionPrefix.size(), headers[0].size() - dispositionPrefix.size() - 1));
        // The console's field names are plain ASCII words.
        const bool nameOk =
            !field.name.empty() && std::all_of(field.name.begin(), field.name.end(), [](char c) {
                return c > ' ' && c < 127 && c != '"' && c != '\\';
            });
        if (!nameOk) {
            form.error = "bad field name";
            return form;
        }
        if (headers[1] == "Content-Type: text/plain" &&
            headers[2] == "Content-Transfer-Encoding: quoted-printable") {
            field.encoding = PartEncoding::QuotedPrintable;
            std::string latin1;
            // An empty value skips the decoder, which would turn it into CR LF.
            if (!empty && !DecodeQuotedPrintable(field.encoded, latin1, form.error)) {
                form.error = "field \"" + field.name + "\": " + form.error;
                return form;
            }
            field.value = Latin1ToUtf8(latin1);
        } else if (headers[1] == "Content-Type: text/plain; charset=\"utf-8\"" &&
                   headers[2] == "Content-Transfer-Encoding: 8bit") {
            field.encoding = PartEncoding::Utf8;
            if (!empty && field.encoded.empty()) {
                // The console writes an empty value as no line at all.
                form.error = "field \"" + field.name + "\": empty value written as an empty line";
                return form;
            }
            if (!IsValidUtf8(field.encoded)) {
                form.error = "field \"" + field.name + "\": not UTF-8";
                return form;
            }
            field.value = field.encoded;
        } else {
            form.error = "field \"" + field.name + "\": unknown content type or transfer encoding";
            return form;
        }
        // Added only once headers, name and value have passed.
        form.fields.push_back(std::move(field));
    }
}

// Compares by position, so a gap shows as a wrong name: with a, b, c expected, a form of a, c is
// told that field 2 is "c", expected "b". "missing" is reported only when the form ends too early.
std::string CheckFields(const DecodedForm& form, const std::vector<ExpectedField>& expected) {
    if (!form.ok())
        return form.error;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i >= form.fields.size())
            return "field \"" + std::string(expected[i].name) + "\" missing";
        const DecodedField& field = form.fields[i];
        if (field.name != expected[i].name)
            return "field " + std::to_string(i + 1) + " is \"" + field.name + "\", expected \"" +
                   std::string(expected[i].name) + "\"";
        if (field.encoding != expected[i].encoding)
            return "field \"" + field.name + "\" has the wrong encoding";
    }
    // The loop has matched the expected fields, so this index is the first one beyond them.
    if (form.fields.size() > expected.size())
        return "unexpected field \"" + form.fields[expected.size()].name + "\"";
    return {};
}

} // namespace devservice
