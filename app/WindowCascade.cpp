/*
 * Places the next window in a cascade, falling back to the top left of the available area.
 */
#include "app/WindowCascade.h"

namespace WindowCascade {

QPoint nextPosition(const QRect &frontFrame, const QSize &frameSize, const QRect &available) {
    const QPoint next = frontFrame.topLeft() + QPoint(kOffset, kOffset);
    // The whole new frame must fit inside the available area. For example, a front frame at
    // (100,80) gives (122,102) if it fits there, and the area's top left otherwise.
    if (available.contains(QRect(next, frameSize)))
        return next;
    return available.topLeft();
}

} // namespace WindowCascade
