/*
 * Converts a printer's page layout to and from a semicolon-separated key=value text in points.
 * settings reads the layout. apply parses the text into a hash and builds a new layout starting
 * from the printer's current one, so each missing or unreadable key keeps its current value.
 */
#include "print/PrinterSetupText.h"

#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QStringList>

namespace PrinterSetupText {

namespace {

// Up to ten significant digits with trailing zeros dropped, so 72.0 is written as "72".
QString number(qreal value) {
    return QString::number(value, 'g', 10);
}

// A linear search over every named size. Custom is skipped, so an empty, unknown or "Custom" key
// all come back as Custom.
QPageSize::PageSizeId idForKey(const QString &key) {
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        const auto sizeId = QPageSize::PageSizeId(id);
        if (sizeId != QPageSize::Custom && QPageSize::key(sizeId) == key)
            return sizeId;
    }
    return QPageSize::Custom;
}

// Returns whether the value was present and readable.
bool readNumber(const QHash<QString, QString> &values, const QString &key, qreal &number) {
    bool ok = false;
    const qreal value = values.value(key).toDouble(&ok);
    if (ok)
        number = value;
    return ok;
}

} // namespace

QString settings(const QPrinter &printer) {
    const QPageLayout layout = printer.pageLayout();
    const QSizeF size = layout.pageSize().size(QPageSize::Point);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    // A custom size has no usable name, so the text says Custom and apply relies on the width and
    // height instead.
    const QString key = layout.pageSize().id() == QPageSize::Custom ? QStringLiteral("Custom")
                                                                    : layout.pageSize().key();
    return QStringList{
        QStringLiteral("pageSize=") + key,
        QStringLiteral("pageWidth=") + number(size.width()),
        QStringLiteral("pageHeight=") + number(size.height()),
        QStringLiteral("orientation=") + (layout.orientation() == QPageLayout::Landscape
                                              ? QStringLiteral("Landscape")
                                              : QStringLiteral("Portrait")),
        QStringLiteral("marginLeft=") + number(margins.left()),
        QStringLiteral("marginTop=") + number(margins.top()),
        QStringLiteral("marginRight=") + number(margins.right()),
        QStringLiteral("marginBottom=") + number(margins.bottom()),
    }
        .join(QLatin1Char(';'));
}

void apply(QPrinter &printer, const QString &settings) {
    QHash<QString, QString> values;
    for (const QString &pair : settings.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // Needs a non-empty key before the first '=', and the value may itself contain '='. A
        // repeated key keeps its last value, since insert replaces the earlier one.
        if (equals > 0)
            values.insert(pair.left(equals).trimmed(), pair.mid(equals + 1).trimmed());
    }

    const QPageLayout current = printer.pageLayout();
    QPageSize pageSize = current.pageSize();
    const QPageSize::PageSizeId id = idForKey(values.value(QStringLiteral("pageSize")));
    // Starts from the current size, so a text that gives only one dimension changes only that one:
    // "pageSize=Custom;pageWidth=612" makes the page 612 points wide at the current height.
    QSizeF points = pageSize.size(QPageSize::Point);
    const bool hasWidth = readNumber(values, QStringLiteral("pageWidth"), points.rwidth());
    const bool hasHeight = readNumber(values, QStringLiteral("pageHeight"), points.rheight());
    // A named size wins over the numbers. With Custom or an unknown name and neither number
    // readable, the current page size stays.
    if (id != QPageSize::Custom)
        pageSize = QPageSize(id);
    else if (hasWidth || hasHeight)
        pageSize = QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch);

    QPageLayout::Orientation orientation = current.orientation();
    const QString orientationText = values.value(QStringLiteral("orientation"));
    // Only these exact, case-sensitive words are recognised; anything else keeps the current
    // orientation.
    if (orientationText == QLatin1String("Landscape"))
        orientation = QPageLayout::Landscape;
    else if (orientationText == QLatin1String("Portrait"))
        orientation = QPageLayout::Portrait;

    QMarginsF margins = current.margins(QPageLayout::Point);
    qreal margin = 0;
    // margin is overwritten only when a read succeeds, so a value read for an earlier side is
    // never applied to a side the text leaves out.
    if (readNumber(values, QStringLiteral("marginLeft"), margin))
        margins.setLeft(margin);
    if (readNumber(values, QStringLiteral("marginTop"), margin))
        margins.setTop(margin);
    if (readNumber(values, QStringLiteral("marginRight"), margin))
        margins.setRight(margin);
    if (readNumber(values, QStringLiteral("marginBottom"), margin))
        margins.setBottom(margin);

    // A printer refuses margins outside its printable area; the page and its
    // orientation are kept even then.
    if (!printer.setPageLayout(QPageLayout(pageSize, orientation, margins, QPageLayout::Point))) {
        printer.setPageSize(pageSize);
        printer.setPageOrientation(orientation);
    }
}

} // namespace PrinterSetupText
