#pragma once

#include <QList>
#include <QtGlobal>

// Splits laid-out lines into pages without cutting a line, and orders the
// pages of a print job.
namespace PrintPagination {

struct Span {
    qreal top = 0;
    qreal height = 0;
};

// lines: each line's top and height, in layout order. Each page runs from the
// top of its first line to the bottom of its last and is at most maxHeight
// high, except a page holding one line taller than that.
QList<Span> pages(const QList<Span> &lines, qreal maxHeight);

// Page numbers from 1, both ends included.
struct PageRange {
    int first = 1;
    int last = 1;
};

// What the print dialog asked for beyond the printer and the page.
struct JobOptions {
    // Empty prints every page.
    QList<PageRange> ranges;
    bool lastPageFirst = false;
    int copies = 1;
    // Whole copies one after another, rather than each page repeated.
    bool collate = true;
};

// The 0-based indexes of the pages to print, in printing order.
QList<qsizetype> printOrder(qsizetype pageCount, const JobOptions &options);

} // namespace PrintPagination
