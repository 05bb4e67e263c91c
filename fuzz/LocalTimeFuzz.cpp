// ToLocalTime on any text and any bias: a time in its own form, or ReplyError. What it writes it
// reads back, and moving back by the bias gives the service time again.
#include "service/LocalTime.h"
#include "service/Readers.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void Fail(const char* what, const QString& input, int bias, const QString& result) {
    std::cerr << what << ": \"" << input.toStdString() << "\" bias " << bias << " gave \""
              << result.toStdString() << "\"\n";
    std::abort();
}

std::optional<QString> Local(const QString& time, int bias) {
    try {
        return ToLocalTime(time, bias);
    } catch (const ReplyError&) {
        return std::nullopt;
    }
}

// "yyyy-mm-dd hh:nn:ss", or the date alone for midnight.
bool InItsForm(const QString& text) {
    const bool date = text.size() >= 10 && text[4] == u'-' && text[7] == u'-';
    if (!date || (text.size() != 10 && text.size() != 19))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= u'0' && text[i] <= u'9';
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (digit == separator)
            return false;
    }
    return text.size() == 10 || (text[10] == u' ' && text[13] == u':' && text[16] == u':');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // Time zones lie within a day of UTC.
    const int bias = int(int16_t(data[0] | data[1] << 8)) % (24 * 60 + 1);
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const std::optional<QString> local = Local(input, bias);
    if (!local)
        return 0;
    if (!InItsForm(*local))
        Fail("not in its own form", input, bias, *local);
    const QString full = local->size() == 10 ? *local + u" 00:00:00"_s : *local;
    if (Local(full, 0) != *local)
        Fail("does not read back", input, bias, *local);
    if (Local(full, -bias) != Local(input, 0))
        Fail("does not move back", input, bias, *local);
    return 0;
}
