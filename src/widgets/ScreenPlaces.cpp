#include "widgets/ScreenPlaces.h"

#include <QtMath>

#include <algorithm>
#include <vector>

namespace {

// The factors Qt may put a window's geometry on the device pixels by: the screen's ratio, or
// what is left of it when the platform takes a whole part of it itself (a Wayland compositor's
// or macOS's buffer scale).
std::vector<qreal> RoundingFactors(qreal ratio) {
    std::vector<qreal> factors;
    for (int platformPart = 1; platformPart <= std::max(1, qFloor(ratio)); ++platformPart)
        factors.push_back(ratio / platformPart);
    return factors;
}

// One axis of KeepInside; end is the first position past the area.
int KeepInsideOnAxis(int wanted, int size, int start, int end, int origin, qreal ratio) {
    const std::vector<qreal> factors = RoundingFactors(ratio);
    // As Qt puts a window on the screen's device pixels: position and size rounded each. The
    // area's own edges are whole logical pixels that need not be whole device pixels: the device
    // pixels counted are those surely inside.
    const auto endFits = [&](int at) {
        return std::all_of(factors.begin(), factors.end(), [&](qreal factor) {
            return qRound((at - origin) * factor) + qRound(size * factor) <=
                   qFloor((end - origin) * factor + 1e-9);
        });
    };
    const auto startFits = [&](int at) {
        return std::all_of(factors.begin(), factors.end(), [&](qreal factor) {
            return qRound((at - origin) * factor) >= qCeil((start - origin) * factor - 1e-9);
        });
    };
    int at = std::min(wanted, end - size);
    while (at > start && !endFits(at))
        --at;
    at = std::max(at, start);
    while (!startFits(at) && endFits(at + 1))
        ++at;
    return at;
}

} // namespace

QPoint KeepInside(const QPoint& wanted, const QSize& size, const QRect& area, const QPoint& origin,
                  qreal ratio) {
    return {KeepInsideOnAxis(wanted.x(), size.width(), area.x(), area.x() + area.width(),
                             origin.x(), ratio),
            KeepInsideOnAxis(wanted.y(), size.height(), area.y(), area.y() + area.height(),
                             origin.y(), ratio)};
}
