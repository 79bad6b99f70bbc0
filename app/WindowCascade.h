#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a new terminal window opens: a step down and right of the window in
// front, or back at the top left of the screen's available area when it would
// not fit there.
namespace WindowCascade {

inline constexpr int kOffset = 22;

// frontFrame: the front window's frame; frameSize: the new window's frame;
// available: the screen's area left by panels and docks. Returns the new frame's top left.
QPoint nextPosition(const QRect &frontFrame, const QSize &frameSize, const QRect &available);

} // namespace WindowCascade
