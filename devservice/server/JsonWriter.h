#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace devservice {

// Writes a compact JSON text with members in the order they are written, which is the order the
// documents list them in.
class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view key);
    // Text that is not valid UTF-8 gets U+FFFD for each byte above 127, so the reply stays JSON.
    void String(std::string_view text);
    void Bool(bool value);
    void Number(long long value);
    void Member(std::string_view key, std::string_view text) {
        Key(key);
        String(text);
    }

    const std::string& Text() const { return out; }
    std::string Take() { return std::move(out); }

private:
    void BeforeValue();

    std::string out;
    std::vector<bool> nonEmpty; // one per open object or array
    bool afterKey = false;
};

// {"error":"reason"}: how the JSON requests say why they were refused.
std::string ErrorJson(std::string_view reason);

} // namespace devservice
