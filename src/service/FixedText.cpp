/*
 * Counts characters by walking the UTF-16 units, a surrogate pair as one and a lone surrogate also
 * as one, then cuts at the unit reached.
 */
#include "service/FixedText.h"

QString CutToCapacity(const QString& text, qsizetype capacity) {
    if (capacity <= 0)
        return {};
    qsizetype units = 0;
    qsizetype characters = 0;
    while (units < text.size() && characters < capacity) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
        ++characters;
    }
    return units == text.size() ? text : text.left(units);
}
