#include "print/SessionPrinter.h"

#include "core/Dialogs.h"
#include "core/PrintDialogs.h"
#include "core/Services.h"
#include "core/modules/UtilitiesModule.h"
#include "core/records/CheckedFile.h"
#include "core/records/FileFailureMessage.h"
#include "core/records/PrintPagination.h"
#include "print/PrinterSetup.h"
#include "print/PrinterSetupText.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPageRanges>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

const char *const kPageSetupDiagnostic =
    "Sorry, but an error occurred while configuring the page setup.";
const char *const kPrintDiagnostic = "Sorry, but an error occurred while printing.";

constexpr qreal kPointsPerInch = 72;

struct PlacedLine {
    QTextLine line;
    QPointF blockPosition;
    qreal top;
};

PrintPagination::JobOptions jobOptions(const QPrinter &printer) {
    PrintPagination::JobOptions options;
    if (printer.printRange() == QPrinter::PageRange) {
        const QList<QPageRanges::Range> ranges = printer.pageRanges().toRangeList();
        for (const QPageRanges::Range &range : ranges)
            options.ranges.append({range.from, range.to});
    }
    options.lastPageFirst = printer.pageOrder() == QPrinter::LastPageFirst;
    // A print server makes the copies itself; a PDF gets them from us.
    options.copies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    options.collate = printer.collateCopies();
    return options;
}

QList<PlacedLine> placedLines(const QTextDocument &document) {
    QList<PlacedLine> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The empty line after a final line break takes no room: it would
        // otherwise start a blank last page.
        if (block != document.begin() && !block.next().isValid() && block.length() == 1)
            break;
        const QTextLayout *layout = block.layout();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            lines.append({line, layout->position(), layout->position().y() + line.y()});
        }
    }
    return lines;
}

} // namespace

SessionPrinter::SessionPrinter(const Services &services, PrinterSetup &printerSetup,
                               std::function<QString()> displayedText, const QFont &font)
    : m_dialogs(*services.dialogs), m_printDialogs(*services.printDialogs),
      m_printerSetup(printerSetup), m_displayedText(std::move(displayedText)), m_font(font) {}

bool SessionPrinter::_FilePageSetup_Action() {
    try {
        QPrinter &printer = m_printerSetup.printer();
        // A print dialog may have changed the shared printer since; the page
        // setup opens with the last confirmed one.
        if (!m_printerSetup.printerSetupSettings.isEmpty())
            PrinterSetupText::apply(printer, m_printerSetup.printerSetupSettings);
        if (m_printDialogs.showPageSetup(printer))
            m_printerSetup.printerSetupSettings = PrinterSetupText::settings(printer);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPageSetupDiagnostic));
    }
    return false;
}

bool SessionPrinter::_FilePrint_Action() {
    try {
        QPrinter &printer = m_printerSetup.printer();
        if (!m_printDialogs.showPrintDialog(printer))
            return true;
        return print(printer);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPrintDiagnostic));
    }
    return false;
}

bool SessionPrinter::print(QPrinter &printer) {
    const PrintPagination::JobOptions options = jobOptions(printer);
    // A page range is chosen for one print; the next print dialog offers all pages again.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());

    const QString path = printer.outputFileName();
    if (printer.outputFormat() != QPrinter::PdfFormat || path.isEmpty()) {
        if (paint(printer, printer.pageLayout(), options) &&
            printer.printerState() != QPrinter::Error)
            return true;
        reportPrintFailure(QString(), QString());
        return false;
    }

    // QPrinter writes its file without telling whether the disk took it all
    // (a full disk leaves an empty or cut file), so the PDF is made in memory
    // and written the careful way, which keeps the old file until the new one is safe.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setResolution(printer.resolution());
    writer.setPageLayout(printer.pageLayout());
    writer.setCreator(printer.creator());
    writer.setTitle(printer.docName());
    if (!paint(writer, writer.pageLayout(), options)) {
        reportPrintFailure(path, QStringLiteral("The file could not be written."));
        return false;
    }
    const CheckedFile::Result written = CheckedFile::replace(path, {pdf.data()});
    if (written.ok)
        return true;
    reportPrintFailure(path, written.error);
    return false;
}

bool SessionPrinter::paint(QPagedPaintDevice &device, const QPageLayout &pageLayout,
                           const PrintPagination::JobOptions &options) {
    // Laid out on a 72 dpi device, so that layout units are points whatever
    // the printer's resolution; the painter scales points to printer dots.
    QImage pointDevice(1, 1, QImage::Format_RGB32);
    pointDevice.setDotsPerMeterX(qRound(kPointsPerInch / 0.0254));
    pointDevice.setDotsPerMeterY(qRound(kPointsPerInch / 0.0254));

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&pointDevice);
    document.setDocumentMargin(0);
    document.setDefaultFont(m_font);
    // Device lines without spaces are wrapped too, never cut off at the column's edge.
    QTextOption wrapping = document.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(wrapping);
    document.setPlainText(m_displayedText());
    document.setTextWidth(kColumnWidth);
    // A long document is otherwise laid out only in part, the rest later from
    // the event loop; asking for its size finishes the layout now.
    document.size();

    const QList<PlacedLine> lines = placedLines(document);
    QList<PrintPagination::Span> spans;
    for (const PlacedLine &placed : lines)
        spans.append({placed.top, placed.line.height()});
    // A page shorter than a block (landscape, small paper) holds what fits on it.
    const qreal blockHeight = qMin(kBlockHeight, pageLayout.paintRect(QPageLayout::Point).height());
    const QList<PrintPagination::Span> pages = PrintPagination::pages(spans, blockHeight);

    // Each page's lines: those from its first line up to the next page's.
    QList<qsizetype> firstLines;
    qsizetype next = 0;
    for (const PrintPagination::Span &page : pages) {
        firstLines.append(next);
        while (next < lines.size() && lines.at(next).top < page.top + page.height)
            ++next;
    }
    firstLines.append(lines.size());

    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.scale(device.logicalDpiX() / kPointsPerInch, device.logicalDpiY() / kPointsPerInch);
    painter.setPen(Qt::black);

    bool first = true;
    for (const qsizetype index : PrintPagination::printOrder(pages.size(), options)) {
        if (!first && !device.newPage())
            return false;
        first = false;
        const qreal top = pages.at(index).top;
        for (qsizetype line = firstLines.at(index); line < firstLines.at(index + 1); ++line) {
            const PlacedLine &placed = lines.at(line);
            placed.line.draw(&painter, placed.blockPosition - QPointF(0, top));
        }
    }
    return painter.end();
}

void SessionPrinter::reportPrintFailure(const QString &path, const QString &reason) {
    UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPrintDiagnostic));
    const QString situation = QStringLiteral("Sorry, but the session could not be printed.");
    if (path.isEmpty())
        m_dialogs.showMessageBox(situation);
    else
        m_dialogs.showMessageBox(fileFailureMessage(situation, path, reason));
}
