/*
 * Greedy pagination: each line joins the current page unless its bottom would lie more than
 * maxHeight below that page's top, in which case it starts a new page.
 */
#include "records/PrintPagination.h"

namespace PrintPagination {

QList<Span> pages(const QList<Span> &lines, qreal maxHeight) {
    QList<Span> result;
    for (const Span &line : lines) {
        const qreal bottom = line.top + line.height;
        if (result.isEmpty() || bottom - result.last().top > maxHeight)
            result.append(line);
        else
            result.last().height = bottom - result.last().top;
    }
    return result;
}

} // namespace PrintPagination
