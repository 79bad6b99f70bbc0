/*
 * Groups line spans into pages and lists page indexes in the order a print job needs them.
 */
#include "core/records/PrintPagination.h"

#include <algorithm>

namespace PrintPagination {

QList<Span> pages(const QList<Span> &lines, qreal maxHeight) {
    QList<Span> result;
    for (const Span &line : lines) {
        const qreal bottom = line.top + line.height;
        // A line starts a new page when its bottom would lie more than maxHeight below the page's
        // top; with maxHeight 100, lines at 0–40, 40–90 and 90–130 give pages 0–90 and 90–130.
        if (result.isEmpty() || bottom - result.last().top > maxHeight)
            result.append(line);
        else
            result.last().height = bottom - result.last().top;
    }
    return result;
}

QList<qsizetype> printOrder(qsizetype pageCount, const JobOptions &options) {
    QList<qsizetype> chosen;
    for (qsizetype index = 0; index < pageCount; ++index) {
        // Ranges count pages from 1, so index 0 matches a range starting at 1.
        const auto inRange = [index](const PageRange &range) {
            return index + 1 >= range.first && index + 1 <= range.last;
        };
        if (options.ranges.isEmpty() ||
            std::any_of(options.ranges.cbegin(), options.ranges.cend(), inRange))
            chosen.append(index);
    }
    if (options.lastPageFirst)
        std::reverse(chosen.begin(), chosen.end());

    // Copies below 1 still print once. Collated, chosen pages 0,1 with two copies give 0,1,0,1;
    // uncollated, 0,0,1,1.
    const int copies = std::max(1, options.copies);
    QList<qsizetype> order;
    if (options.collate) {
        for (int copy = 0; copy < copies; ++copy)
            order.append(chosen);
    } else {
        for (const qsizetype index : std::as_const(chosen))
            order.append(QList<qsizetype>(copies, index));
    }
    return order;
}

} // namespace PrintPagination
