/*
 * Prints one window's session text on the application-wide printer kept in ApplicationStateModule,
 * which also holds the last confirmed page-setup text. printTo lays the text out in a 540-point
 * column measured in points, splits the lines into pages with PrintPagination and draws each
 * page's lines in order. _FilePrint_Action reports any failure through the dialogs.
 */
#include "records/SessionPrinter.h"

#include "app/ApplicationStateModule.h"
#include "app/Dialogs.h"
#include "app/PrintDialogs.h"
#include "app/Services.h"
#include "app/UtilitiesModule.h"
#include "records/FileFailureMessage.h"
#include "records/PrintPagination.h"
#include "records/PrinterSetupText.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

const char *const kPageSetupDiagnostic =
    "Sorry, but an error occurred while configuring the page setup.";
const char *const kPrintDiagnostic = "Sorry, but an error occurred while printing.";

constexpr qreal kPointsPerInch = 72;

// Creates the shared printer on the first page setup or print; every window that calls this gets
// the same one.
QPrinter &printerSetup() {
    if (!ApplicationStateModule::myPrinterSetup)
        ApplicationStateModule::myPrinterSetup =
            std::make_shared<QPrinter>(QPrinter::HighResolution);
    return *ApplicationStateModule::myPrinterSetup;
}

// top is the line's top in document coordinates, used for pagination; blockPosition is the offset
// that QTextLine::draw needs for a line of this block.
struct PlacedLine {
    QTextLine line;
    QPointF blockPosition;
    qreal top;
};

// Collects every line of every block in document order, so the tops never decrease.
QList<PlacedLine> placedLines(const QTextDocument &document) {
    QList<PlacedLine> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            lines.append({line, layout->position(), layout->position().y() + line.y()});
        }
    }
    return lines;
}

} // namespace

// Keeps references to the services' dialogs, so those must outlive this printer.
SessionPrinter::SessionPrinter(const Services &services, std::function<QString()> displayedText,
                               const QFont &font)
    : m_dialogs(*services.dialogs), m_printDialogs(*services.printDialogs),
      m_displayedText(std::move(displayedText)), m_font(font) {}

bool SessionPrinter::_FilePageSetup_Action() {
    try {
        QPrinter &printer = printerSetup();
        // A print dialog may have changed the shared printer since; the page
        // setup opens with the last confirmed one.
        if (!ApplicationStateModule::printerSetupSettings.isEmpty())
            PrinterSetupText::apply(printer, ApplicationStateModule::printerSetupSettings);
        // The text is saved only when the dialog is confirmed; a cancel leaves the earlier text in
        // place.
        if (m_printDialogs.showPageSetup(printer))
            ApplicationStateModule::printerSetupSettings = PrinterSetupText::settings(printer);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPageSetupDiagnostic));
    }
    return false;
}

// An exception ends up here and returns false after only a debug message, without the message box.
bool SessionPrinter::_FilePrint_Action() {
    try {
        QPrinter &printer = printerSetup();
        if (!m_printDialogs.showPrintDialog(printer))
            return true;
        if (printTo(printer))
            return true;
        reportPrintFailure(printer);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPrintDiagnostic));
    }
    return false;
}

bool SessionPrinter::printTo(QPrinter &printer) {
    // Laid out on a 72 dpi device, so that layout units are points whatever
    // the printer's resolution; the painter scales points to printer dots.
    QImage pointDevice(1, 1, QImage::Format_RGB32);
    // 72 / 0.0254 is about 2834.6, which rounds to 2835 dots per metre, that is 72 dpi.
    pointDevice.setDotsPerMeterX(qRound(kPointsPerInch / 0.0254));
    pointDevice.setDotsPerMeterY(qRound(kPointsPerInch / 0.0254));

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&pointDevice);
    // With no document margin, the first line's top is 0.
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
    // With 14-point lines, a page takes 51 of them: the 52nd would end at 728, past 720.
    const QList<PrintPagination::Span> pages = PrintPagination::pages(spans, kBlockHeight);

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // At 1200 dpi, for example, this scales each point to about 16.67 printer dots.
    const qreal scale = printer.resolution() / kPointsPerInch;
    painter.scale(scale, scale);
    painter.setPen(Qt::black);

    // Lines are drawn one by one, each on the page that holds all of it.
    qsizetype next = 0;
    for (qsizetype index = 0; index < pages.size(); ++index) {
        // painter.begin has already opened the first page, so a new page is asked for only between
        // pages.
        if (index > 0 && !printer.newPage())
            return false;
        const PrintPagination::Span &page = pages.at(index);
        // next carries over from one page to the next, and a page takes every remaining line whose
        // top lies above its bottom. Because the pages were built from these same spans, each line
        // is drawn exactly once.
        for (; next < lines.size() && lines.at(next).top < page.top + page.height; ++next) {
            const PlacedLine &placed = lines.at(next);
            // Subtracting the page's top puts its first line at the top of the sheet.
            placed.line.draw(&painter, placed.blockPosition - QPointF(0, page.top));
        }
    }
    return painter.end();
}

void SessionPrinter::reportPrintFailure(const QPrinter &printer) {
    UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPrintDiagnostic));
    const QString situation = QStringLiteral("Sorry, but the session could not be printed.");
    // An empty output file name means a real printer; otherwise the message names the file.
    if (printer.outputFileName().isEmpty())
        m_dialogs.showMessageBox(situation);
    else
        m_dialogs.showMessageBox(fileFailureMessage(
            situation, printer.outputFileName(), QStringLiteral("The file could not be written.")));
}
