/*
 * Scans a string once for bidi controls and right-to-left characters and returns it as it came
 * when it holds neither. Otherwise it builds a copy with each control spelled out, between a
 * first-strong isolate and its pop; a control alone is enough for the wrapping.
 */
#include "service/VisitorText.h"

namespace {

constexpr char16_t FirstStrongIsolate = 0x2068;
constexpr char16_t PopDirectionalIsolate = 0x2069;

bool IsBidiControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsRightToLeft(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ShownVisitorText(const QString& text) {
    bool controls = false;
    bool rightToLeft = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // Below U+0590 no character is right-to-left and none is a control: most text ends here.
        if (unit < 0x0590)
            continue;
        // A character beyond U+FFFF comes as two units, and its direction is known only once they
        // are joined: D83A DD00 is U+1E900, a right-to-left letter.
        char32_t c = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            ++i;
        }
        controls = controls || IsBidiControl(unit);
        rightToLeft = rightToLeft || IsRightToLeft(c);
    }
    if (!controls && !rightToLeft)
        return text;

    QString shown;
    shown.reserve(text.size() + 2);
    shown += QChar(FirstStrongIsolate);
    // A U+2069 within the text becomes "[U+2069]", so it cannot end the outer isolate early.
    for (const QChar c : text) {
        if (IsBidiControl(c.unicode()))
            shown += QStringLiteral("[U+%1]").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    shown += QChar(PopDirectionalIsolate);
    return shown;
}
