#pragma once

#include <QList>
#include <QtGlobal>

// Splits laid-out lines into pages without cutting a line.
namespace PrintPagination {

struct Span {
    qreal top = 0;
    qreal height = 0;
};

// lines: each line's top and height, in layout order. Each page runs from the
// top of its first line to the bottom of its last and is at most maxHeight
// high, except a page holding one line taller than that.
QList<Span> pages(const QList<Span> &lines, qreal maxHeight);

} // namespace PrintPagination
