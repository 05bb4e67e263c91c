/*
 * Builds JSON by appending to one string and sets the commas itself: each value first calls
 * BeforeValue, which checks the innermost open object or array. The caller must pair each Begin
 * with its End and write a Key before each value in an object.
 */
#include "JsonWriter.h"

#include "FormDecoder.h"

namespace devservice {

void JsonWriter::BeforeValue() {
    // The key has already written the comma, so its value needs none.
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!nonEmpty.empty()) {
        if (nonEmpty.back())
            out += ',';
        nonEmpty.back() = true;
    }
}

void JsonWriter::BeginObject() {
    BeforeValue();
    out += '{';
    nonEmpty.push_back(false);
}

void JsonWriter::EndObject() {
    out += '}';
    nonEmpty.pop_back();
}

void JsonWriter::BeginArray() {
    BeforeValue();
    out += '[';
    nonEmpty.push_back(false);
}

void JsonWriter::EndArray() {
    out += ']';
    nonEmpty.pop_back();
}

void JsonWriter::Key(std::string_view key) {
    // Writes the key escaped and with its comma. afterKey is set afterwards, since String would
    // otherwise clear it.
    String(key);
    out += ':';
    afterKey = true;
}

void JsonWriter::String(std::string_view text) {
    BeforeValue();
    static constexpr char hex[] = "0123456789abcdef";
    const bool utf8 = IsValidUtf8(text);
    out += '"';
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else if (c >= 0x80 && !utf8) {
            out += "\xEF\xBF\xBD";
        } else {
            out += char(c);
        }
    }
    out += '"';
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out += value ? "true" : "false";
}

void JsonWriter::Number(long long value) {
    BeforeValue();
    out += std::to_string(value);
}

std::string ErrorJson(std::string_view reason) {
    JsonWriter json;
    json.BeginObject();
    json.Member("error", reason);
    json.EndObject();
    return json.Take();
}

} // namespace devservice
