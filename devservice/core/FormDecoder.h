#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace devservice {

enum class PartEncoding {
    QuotedPrintable, // ISO-8859-1 text, quoted-printable
    Utf8,            // UTF-8 text, 8bit
};

struct DecodedField {
    std::string name;
    PartEncoding encoding = PartEncoding::QuotedPrintable;
    std::string value;   // UTF-8
    std::string encoded; // the part's body as it came on the wire
};

// A multipart/form-data body read strictly by the console's wire contract: exact part headers,
// canonical quoted-printable, valid UTF-8. error is one line saying what broke it.
//
// The console writes an empty value as no line at all and ends every other value with CR LF;
// the CR LF before a boundary belongs to the boundary. A plain value is written line by line
// (a line feed, with a CR before it or not, ends a line), so its last line break shows only
// when the line after it is empty: "a" and "a\n" are both written "a" CR LF, "a\n\n" as "a"
// CR LF CR LF, "\n" as one empty line. Read back, lines are joined by CR LF and an empty last
// line means the value ended in a line break: "a", "a\r\n\r\n", "\r\n".
struct DecodedForm {
    std::vector<DecodedField> fields;
    std::string error;
    bool ok() const { return error.empty(); }
};

DecodedForm DecodeForm(std::string_view contentType, std::string_view body);

struct ExpectedField {
    std::string_view name;
    PartEncoding encoding;
};

// Empty when the form has exactly these fields in this order with these encodings.
std::string CheckFields(const DecodedForm& form, const std::vector<ExpectedField>& expected);

// Helpers the decoder is made of, open for tests.
// encoded: the lines of a plain part that has any, without the boundary's CR LF.
bool DecodeQuotedPrintable(std::string_view encoded, std::string& latin1, std::string& error);
std::string Latin1ToUtf8(std::string_view latin1);
bool IsValidUtf8(std::string_view text);

} // namespace devservice
