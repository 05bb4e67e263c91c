#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner nearest to wanted at which a window of size lies inside area, also once
// its edges are put on the device pixels of a screen whose top-left corner is origin and whose
// pixel ratio is ratio: at a fractional ratio Qt rounds a window's position and size each on
// their own, so a window flush with the area's edge could cross it by a device pixel. A window
// larger than the area keeps its top-left corner in the area.
QPoint KeepInside(const QPoint& wanted, const QSize& size, const QRect& area, const QPoint& origin,
                  qreal ratio);
