// The stand-in's form decoder on any body: it ends, with a one-line reason or with fields no
// larger than the body allows, and whatever it takes is a body the console writes.
//
// Input: the body, under the content type "multipart/form-data; boundary=b0"; or, after a
// leading 0x01 byte, the content type up to the first line feed and the body after it.
#include "ConsoleForms.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view contentType = "multipart/form-data; boundary=b0";
    if (!input.empty() && input[0] == '\x01') {
        const size_t end = input.find('\n');
        contentType = input.substr(1, end == std::string_view::npos ? end : end - 1);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    const devservice::DecodedForm form = devservice::DecodeForm(contentType, input);
    if (!form.ok()) {
        if (form.error.empty() || form.error.find_first_of("\r\n") != std::string::npos)
            fuzz::Fail("a refusal without a one-line reason: " + form.error, input);
        return 0;
    }
    size_t decoded = 0;
    for (const devservice::DecodedField& field : form.fields)
        decoded += field.name.size() + field.value.size() + field.encoded.size();
    // ISO-8859-1 takes at most two bytes in UTF-8; each field also keeps its encoded text.
    if (decoded > 3 * input.size())
        fuzz::Fail("fields larger than the body allows", input);
    const std::string_view prefix = "multipart/form-data; boundary=";
    const std::string_view boundary = contentType.substr(prefix.size());
    fuzz::ExpectTheConsoleWritesIt(form, QByteArray(boundary.data(), qsizetype(boundary.size())),
                                   input);
    return 0;
}
