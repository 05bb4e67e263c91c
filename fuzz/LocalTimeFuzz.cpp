// ToLocalTime on any text in zones with and without summer time: a time in its own form, or
// ReplyError. A time it takes in a zone it takes in UTC too, where it is the time itself, and
// MinutesBetween reads it as well.
#include "service/LocalTime.h"
#include "service/Readers.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void Fail(const char* what, const QString& input, const char* zone,
                       const QString& result) {
    std::cerr << what << ": \"" << input.toStdString() << "\" in " << zone << " gave \""
              << result.toStdString() << "\"\n";
    std::abort();
}

// Turns a ReplyError into an empty result, so that a refusal is an ordinary outcome; another
// exception would escape and end the run.
std::optional<QString> Local(const QString& time) {
    try {
        return ToLocalTime(time);
    } catch (const ReplyError&) {
        return std::nullopt;
    }
}

void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // The C library takes up the changed TZ here; the setting holds for the whole process until
    // the next call.
    tzset();
}

// "yyyy-mm-dd hh:nn:ss", or the date alone for midnight.
bool InItsForm(const QString& text) {
    // The size is tested first, which keeps the indexing inside short texts.
    const bool date = text.size() >= 10 && text[4] == u'-' && text[7] == u'-';
    if (!date || (text.size() != 10 && text.size() != 19))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= u'0' && text[i] <= u'9';
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        // Equal flags mean a digit where a separator belongs or the reverse: "2" at index 4 makes
        // both true, "x" at index 0 both false.
        if (digit == separator)
            return false;
    }
    return text.size() == 10 || (text[10] == u' ' && text[13] == u':' && text[16] == u':');
}

// In POSIX zone strings the sign counts westward, so "<+06>-6" is six hours ahead of UTC.
const char* const Zones[] = {"UTC0",
                             "<+06>-6",
                             "<-05>5",
                             "Europe/Berlin",
                             "XST5XDT,M3.2.0,M11.1.0",
                             "Asia/Kolkata",
                             "Australia/Lord_Howe"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the zone, the rest is the text: 9 % 7 gives index 2, "<-05>5".
    const char* zone = Zones[data[0] % (sizeof(Zones) / sizeof(Zones[0]))];
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    UseZone(zone);
    const std::optional<QString> local = Local(input);
    if (!local)
        return 0;
    if (!InItsForm(*local))
        Fail("not in its own form", input, zone, *local);
    UseZone("UTC0");
    const std::optional<QString> utc = Local(input);
    // "2020-06-30 00:00:00" is expected back as "2020-06-30", other times unchanged.
    const QString expected = input.endsWith(u" 00:00:00"_s) ? input.left(10) : input;
    // An empty optional never equals a string, so a refusal in UTC fails here too.
    if (utc != expected)
        Fail("is not itself in UTC", input, zone, utc.value_or(u"(refused)"_s));
    try {
        if (MinutesBetween(input, input) != 0)
            Fail("is minutes away from itself", input, zone, *local);
    } catch (const ReplyError&) {
        Fail("is not a service time to MinutesBetween", input, zone, *local);
    }
    return 0;
}
