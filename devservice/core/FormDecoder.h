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
bool DecodeQuotedPrintable(std::string_view encoded, std::string& latin1, std::string& error);
std::string Latin1ToUtf8(std::string_view latin1);
bool IsValidUtf8(std::string_view text);

} // namespace devservice
