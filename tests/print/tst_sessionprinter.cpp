/*
 * Tests session printing in several parts. One is the split of line spans into pages and the page
 * order a print dialog asks for. Another is the text form of a page setup. The rest drive
 * SessionPrinter's print and page-setup actions through scripted dialogs that write PDFs into a
 * temporary folder. Page counts come from counting page objects in the PDF file. Printed lines
 * come from pdftotext when it is installed, and those checks are skipped otherwise. Expected
 * counts come from laying out the session font at 72 dpi, so that lines per page match the
 * printer's block and column sizes. A fresh PrinterSetup is made before every test run and shared
 * by its Rigs, as windows share one application setup. The failure cases print to places that
 * refuse the file and check the one message box shown.
 */
#include "core/Services.h"
#include "core/records/PrintPagination.h"
#include "print/PrinterSetup.h"
#include "print/PrinterSetupText.h"
#include "print/SessionPrinter.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedPrintDialogs.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Must match the info message logged when printing fails; initTestCase turns that category on and
// printFailureIsTold expects the message.
const char *const kPrintDiagnostic = "Sorry, but an error occurred while printing.";

QFont sessionFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    return font;
}

// Returns -1 when the file cannot be read, which no expected count equals.
int pageCount(const QString &pdfPath) {
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The negative lookahead keeps the "/Type /Pages" tree node out of the count: a three-page PDF
    // has three "/Type /Page" objects plus one "/Pages", and this counts 3.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(QString::fromLatin1(file.readAll()).count(page));
}

// The text of one page as the PDF holds it, or a null string without pdftotext.
QString pageText(const QString &pdfPath, int page) {
    // A null string tells callers the tool is missing, so they can skip rather than fail.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return QString();
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                   QString::number(page), pdfPath, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The numbered lines found on each page, in order; empty without pdftotext.
QList<QStringList> printedLines(const QString &pdfPath, int pages) {
    QList<QStringList> result;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pageText(pdfPath, page);
        // One unreadable page empties the whole result, which callers take as "pdftotext is not
        // installed".
        if (text.isNull())
            return {};
        // Matches only the numbered lines numberedLines makes, ignoring anything else pdftotext
        // prints.
        static const QRegularExpression line(QStringLiteral("line \\d{3} NV40>"));
        QStringList found;
        for (const QRegularExpressionMatch &match : line.globalMatch(text))
            found.append(match.captured());
        result.append(found);
    }
    return result;
}

QString numberedLines(int count) {
    QStringList lines;
    for (int line = 1; line <= count; ++line)
        lines.append(QStringLiteral("line %1 NV40>").arg(line, 3, 10, QLatin1Char('0')));
    return lines.join(QLatin1Char('\n'));
}

// One line of the session font laid out at 72 dpi: its height in points.
qreal lineHeight() {
    // 2835 dots per metre is 72 dots per inch (2835 × 0.0254 ≈ 72), so one device unit is one
    // point, the unit of kColumnWidth and kBlockHeight.
    QImage pointDevice(1, 1, QImage::Format_RGB32);
    pointDevice.setDotsPerMeterX(2835);
    pointDevice.setDotsPerMeterY(2835);
    QTextLayout layout(QStringLiteral("NV40>"), sessionFont(), &pointDevice);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Laid out at the printer's column width, as the printer lays out each line.
    line.setLineWidth(SessionPrinter::kColumnWidth);
    const qreal height = line.height();
    layout.endLayout();
    return height;
}

// As many lines as fill this many pages, rounded down.
int linesForPages(qreal pages) {
    return int(pages * SessionPrinter::kBlockHeight / lineHeight());
}

// One window's printing; the rigs of a test share the application's printer setup.
struct Rig {
    // Holds the setup by reference, so the shared PrinterSetup must outlive every rig.
    explicit Rig(PrinterSetup &shared) : setup(shared) {}

    PrinterSetup &setup;
    ScriptedDialogs dialogs;
    ScriptedPrintDialogs printDialogs;
    // Only the message-box and print-dialog services are given; the other four slots are null.
    Services services{&dialogs, nullptr, nullptr, nullptr, nullptr, &printDialogs};
    QString text;
    // Declared after the members it uses, so they exist when it is built; the lambda reads text at
    // print time, so tests may set text after construction.
    SessionPrinter printer{services, setup, [this] { return text; }, sessionFont()};
};

} // namespace

using Spans = QList<PrintPagination::Span>;
// Registers the list types so QFETCH can carry them as test data.
Q_DECLARE_METATYPE(Spans)
Q_DECLARE_METATYPE(QList<PrintPagination::PageRange>)

namespace PrintPagination {
// QCOMPARE on Spans needs an equality; two spans are equal when top and height match.
bool operator==(const Span &a, const Span &b) {
    return a.top == b.top && a.height == b.height;
}
} // namespace PrintPagination

class SessionPrinterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void paginationBreaksBetweenLines_data();
    void paginationBreaksBetweenLines();
    void setupTextRoundTrips_data();
    void setupTextRoundTrips();
    void setupTextIgnoresWhatItCannotRead();
    void printsOnePagePerBlock_data();
    void printsOnePagePerBlock();
    void noLineIsCutOrRepeated();
    void cancelledPrintPrintsNothing();
    void printBeforeAnyPageSetupUsesDefaults();
    void pageSetupConfirmedAndCancelled();
    void pageSetupOfOneWindowServesAnother();
    void pageSetupReopensWithTheLastConfirmedSetup();
    void printOrderFollowsTheDialog_data();
    void printOrderFollowsTheDialog();
    void rangeAndCopiesReachThePdf();
    void shortPagesKeepEveryLine_data();
    void shortPagesKeepEveryLine();
    void printFailureIsTold_data();
    void printFailureIsTold();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PrinterSetup> m_printerSetup;
};

void SessionPrinterTest::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("talmoren.diagnostics.info=true"));
}

// init() runs before each test function and each data row, so a setup confirmed in one never
// reaches another.
void SessionPrinterTest::init() {
    m_printerSetup = std::make_unique<PrinterSetup>();
}

void SessionPrinterTest::paginationBreaksBetweenLines_data() {
    QTest::addColumn<Spans>("lines");
    QTest::addColumn<Spans>("pages");
    QTest::addRow("no lines") << Spans{} << Spans{};
    QTest::addRow("one line") << Spans{{0, 12}} << Spans{{0, 12}};
    // Two 360-point lines end exactly at 720, so both fit one page.
    QTest::addRow("exactly one page") << Spans{{0, 360}, {360, 360}} << Spans{{0, 720}};
    // The second line ends at 730, past the 720 bottom, so it starts a page at 700; that page
    // holds 700 to 740, a height of 40.
    QTest::addRow("a line crossing the bottom starts the next page")
        << Spans{{0, 700}, {700, 30}, {730, 10}} << Spans{{0, 700}, {700, 40}};
    // The four-point gap is not carried: page two starts at 504, and its lines end at 904, giving
    // a height of 400.
    QTest::addRow("the next page starts at its first line")
        << Spans{{0, 500}, {504, 300}, {804, 100}} << Spans{{0, 500}, {504, 400}};
    // The 900-point line cannot fit any page, so it gets a page of its own and its neighbours go
    // to separate pages.
    QTest::addRow("a line taller than a page stands alone")
        << Spans{{0, 10}, {10, 900}, {910, 10}} << Spans{{0, 10}, {10, 900}, {910, 10}};
}

void SessionPrinterTest::paginationBreaksBetweenLines() {
    QFETCH(Spans, lines);
    QFETCH(Spans, pages);
    QCOMPARE(PrintPagination::pages(lines, 720), pages);
}

void SessionPrinterTest::setupTextRoundTrips_data() {
    QTest::addColumn<QPageSize>("size");
    QTest::addColumn<QPageLayout::Orientation>("orientation");
    QTest::addColumn<QMarginsF>("margins");
    QTest::addRow("A5 landscape") << QPageSize(QPageSize::A5) << QPageLayout::Landscape
                                  << QMarginsF(20, 30, 40, 50);
    QTest::addRow("Letter portrait")
        << QPageSize(QPageSize::Letter) << QPageLayout::Portrait << QMarginsF(36, 36, 36, 36);
    // ExactMatch keeps the 300 × 500 point size rather than snapping it to a named size.
    QTest::addRow("custom size") << QPageSize(QSizeF(300, 500), QPageSize::Point, QString(),
                                              QPageSize::ExactMatch)
                                 << QPageLayout::Portrait << QMarginsF(0, 0, 0, 0);
}

void SessionPrinterTest::setupTextRoundTrips() {
    QFETCH(QPageSize, size);
    QFETCH(QPageLayout::Orientation, orientation);
    QFETCH(QMarginsF, margins);
    QPrinter chosen(QPrinter::HighResolution);
    chosen.setOutputFormat(QPrinter::PdfFormat);
    QVERIFY(chosen.setPageLayout(QPageLayout(size, orientation, margins, QPageLayout::Point)));

    // The round trip goes text, then a fresh printer, then text again; the last comparison shows
    // the text is stable.
    const QString text = PrinterSetupText::settings(chosen);
    QPrinter restored(QPrinter::HighResolution);
    restored.setOutputFormat(QPrinter::PdfFormat);
    PrinterSetupText::apply(restored, text);

    const QPageLayout layout = restored.pageLayout();
    QCOMPARE(layout.pageSize().size(QPageSize::Point), size.size(QPageSize::Point));
    QCOMPARE(layout.orientation(), orientation);
    QCOMPARE(layout.margins(QPageLayout::Point), margins);
    QCOMPARE(PrinterSetupText::settings(restored), text);
}

void SessionPrinterTest::setupTextIgnoresWhatItCannotRead() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(10, 10, 10, 10), QPageLayout::Point));
    // Only orientation is readable here; the bad margin, bare token, unknown key and unknown page
    // size are skipped, leaving A4 and the 10-point margins.
    PrinterSetupText::apply(printer, QStringLiteral("orientation=Landscape;marginTop=oops;junk;"
                                                    "colour=blue;pageSize=NoSuchSize"));
    const QPageLayout layout = printer.pageLayout();
    QCOMPARE(layout.pageSize().id(), QPageSize::A4);
    QCOMPARE(layout.orientation(), QPageLayout::Landscape);
    QCOMPARE(layout.margins(QPageLayout::Point), QMarginsF(10, 10, 10, 10));
}

void SessionPrinterTest::printsOnePagePerBlock_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pages");
    QTest::addRow("fits one page") << numberedLines(20) << 1;
    QTest::addRow("exactly one page") << numberedLines(linesForPages(1)) << 1;
    QTest::addRow("one line more") << numberedLines(linesForPages(1) + 1) << 2;
    // A final line break ends the last line without adding one, so the page still fits.
    QTest::addRow("exactly one page and a final line break")
        << numberedLines(linesForPages(1)) + QLatin1Char('\n') << 1;
    // Two line breaks add an empty line, which needs room a full page lacks.
    QTest::addRow("a final blank line takes room")
        << numberedLines(linesForPages(1)) + QStringLiteral("\n\n") << 2;
    // Two and a half pages of lines need three pages.
    QTest::addRow("about three pages") << numberedLines(linesForPages(2.5)) << 3;
    QTest::addRow("a long session") << numberedLines(linesForPages(40.5)) << 41;
    // Lines without spaces, each exactly ten column widths long: without
    // wrapping anywhere they would run off the column on one page.
    QImage pointDevice(1, 1, QImage::Format_RGB32);
    pointDevice.setDotsPerMeterX(2835);
    pointDevice.setDotsPerMeterY(2835);
    // The session font is fixed-width, so the number of 'x' that fit one column is the column
    // width over one advance, rounded down.
    const int perColumn =
        int(SessionPrinter::kColumnWidth /
            QFontMetricsF(sessionFont(), &pointDevice).horizontalAdvance(QLatin1Char('x')));
    // Chosen so the wrapped lines come to about two and a half pages, ten lines per paragraph.
    const int paragraphs = linesForPages(2.5) / 10;
    QStringList longLines;
    for (int paragraph = 0; paragraph < paragraphs; ++paragraph)
        longLines.append(QString(perColumn * 10, QLatin1Char('x')));
    QTest::addRow("long lines wrap anywhere")
        << longLines.join(QLatin1Char('\n'))
        << int(std::ceil(paragraphs * 10 / qreal(linesForPages(1))));
}

void SessionPrinterTest::printsOnePagePerBlock() {
    QFETCH(QString, text);
    QFETCH(int, pages);
    Rig rig(*m_printerSetup);
    rig.text = text;
    // The data tag names the file, so rows do not overwrite each other's PDF.
    const QString pdf = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    rig.printDialogs.queuePrintToPdf(pdf);

    QVERIFY(rig.printer._FilePrint_Action());
    QCOMPARE(pageCount(pdf), pages);
    // A successful print shows no message box.
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void SessionPrinterTest::noLineIsCutOrRepeated() {
    Rig rig(*m_printerSetup);
    const int lineCount = linesForPages(2.5);
    rig.text = numberedLines(lineCount);
    const QString pdf = m_dir.filePath(QStringLiteral("lines.pdf"));
    rig.printDialogs.queuePrintToPdf(pdf);
    QVERIFY(rig.printer._FilePrint_Action());
    QCOMPARE(pageCount(pdf), 3);

    QStringList printed;
    for (int page = 1; page <= 3; ++page) {
        const QString text = pageText(pdf, page);
        if (text.isNull())
            QSKIP("pdftotext is not installed");
        static const QRegularExpression line(QStringLiteral("line \\d{3} NV40>"));
        for (const QRegularExpressionMatch &match : line.globalMatch(text))
            printed.append(match.captured());
    }
    // All printed lines, in order, must equal the input: none lost or repeated at page breaks.
    QCOMPARE(printed, numberedLines(lineCount).split(QLatin1Char('\n')));
}

void SessionPrinterTest::cancelledPrintPrintsNothing() {
    Rig rig(*m_printerSetup);
    rig.text = numberedLines(10);
    const QString pdf = m_dir.filePath(QStringLiteral("cancelled.pdf"));
    // The dialog answers false, as on cancel, with its output already pointed at the PDF; no file
    // may appear.
    rig.printDialogs.queuePrintAnswer(false, [pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    });
    // A cancelled print still counts as a handled action.
    QVERIFY(rig.printer._FilePrint_Action());
    QVERIFY(!QFile::exists(pdf));
}

void SessionPrinterTest::printBeforeAnyPageSetupUsesDefaults() {
    Rig rig(*m_printerSetup);
    rig.printDialogs.queuePrintAnswer(false);
    rig.printer._FilePrint_Action();
    // Printing with no page setup done creates the shared printer and hands that same object to
    // the dialog.
    QVERIFY(m_printerSetup->myPrinterSetup());
    QCOMPARE(rig.printDialogs.printPrinters,
             QList<const QPrinter *>{m_printerSetup->myPrinterSetup()});
    // Nothing is saved as confirmed settings until a page setup is accepted.
    QVERIFY(m_printerSetup->printerSetupSettings.isEmpty());
}

void SessionPrinterTest::pageSetupConfirmedAndCancelled() {
    Rig rig(*m_printerSetup);
    rig.printDialogs.queuePageSetupAnswer(
        false, [](QPrinter &printer) { printer.setPageOrientation(QPageLayout::Landscape); });
    // The action reports false here whether the dialog is cancelled or confirmed.
    QVERIFY(!rig.printer._FilePageSetup_Action());
    QVERIFY(m_printerSetup->myPrinterSetup());
    QVERIFY(m_printerSetup->printerSetupSettings.isEmpty());

    rig.printDialogs.queuePageSetupAnswer(
        true, [](QPrinter &printer) { printer.setPageSize(QPageSize(QPageSize::A5)); });
    QVERIFY(!rig.printer._FilePageSetup_Action());
    const QString confirmed = m_printerSetup->printerSetupSettings;
    // Confirming saves the printer's settings text, which must equal the text of the shared
    // printer itself.
    QVERIFY(confirmed.contains(QStringLiteral("pageSize=A5")));
    QCOMPARE(confirmed, PrinterSetupText::settings(*m_printerSetup->myPrinterSetup()));

    rig.printDialogs.queuePageSetupAnswer(
        false, [](QPrinter &printer) { printer.setPageSize(QPageSize(QPageSize::B5)); });
    rig.printer._FilePageSetup_Action();
    // A cancelled page setup leaves the last confirmed text in place.
    QCOMPARE(m_printerSetup->printerSetupSettings, confirmed);
    // Each of the three page setups was handed a printer, the last one being the shared one.
    QCOMPARE(rig.printDialogs.pageSetupPrinters.size(), 3);
    QCOMPARE(rig.printDialogs.pageSetupPrinters.constLast(), m_printerSetup->myPrinterSetup());
}

void SessionPrinterTest::pageSetupOfOneWindowServesAnother() {
    Rig first(*m_printerSetup);
    Rig second(*m_printerSetup);
    second.text = numberedLines(5);
    first.printDialogs.queuePageSetupAnswer(
        true, [](QPrinter &printer) { printer.setPageOrientation(QPageLayout::Landscape); });
    first.printer._FilePageSetup_Action();

    const QString pdf = m_dir.filePath(QStringLiteral("shared.pdf"));
    second.printDialogs.queuePrintToPdf(pdf);
    QVERIFY(second.printer._FilePrint_Action());
    // The second window's print dialog gets the very printer the first window's page setup
    // changed.
    QCOMPARE(second.printDialogs.printPrinters.constFirst(),
             first.printDialogs.pageSetupPrinters.constFirst());
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Landscape A4 is 842 × 595 points; the optional ".0" allows writers that print decimals.
    static const QRegularExpression landscapeA4(
        QStringLiteral("/MediaBox \\[0 0 842(\\.0+)? 595(\\.0+)?\\]"));
    QVERIFY(QString::fromLatin1(file.readAll()).contains(landscapeA4));
}

void SessionPrinterTest::pageSetupReopensWithTheLastConfirmedSetup() {
    Rig rig(*m_printerSetup);
    rig.printDialogs.queuePageSetupAnswer(
        true, [](QPrinter &printer) { printer.setPageOrientation(QPageLayout::Landscape); });
    rig.printer._FilePageSetup_Action();
    rig.printDialogs.queuePrintAnswer(
        false, [](QPrinter &printer) { printer.setPageOrientation(QPageLayout::Portrait); });
    rig.printer._FilePrint_Action();
    // A cancelled print dialog still leaves its change on the shared printer.
    QCOMPARE(m_printerSetup->myPrinterSetup()->pageLayout().orientation(), QPageLayout::Portrait);

    QPageLayout::Orientation seen = QPageLayout::Portrait;
    rig.printDialogs.queuePageSetupAnswer(
        false, [&seen](QPrinter &printer) { seen = printer.pageLayout().orientation(); });
    rig.printer._FilePageSetup_Action();
    // Page setup reopens in landscape, from the last confirmed settings, not the portrait left by
    // the print dialog.
    QCOMPARE(seen, QPageLayout::Landscape);
}

using PageRanges = QList<PrintPagination::PageRange>;
using Indexes = QList<qsizetype>;

void SessionPrinterTest::printOrderFollowsTheDialog_data() {
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<PageRanges>("ranges");
    QTest::addColumn<bool>("lastPageFirst");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<Indexes>("order");
    // Ranges are one-based page numbers; the expected order lists zero-based page indexes.
    QTest::addRow("all pages once") << 3 << PageRanges{} << false << 1 << true << Indexes{0, 1, 2};
    QTest::addRow("no pages") << 0 << PageRanges{} << false << 2 << true << Indexes{};
    // Pages 2 to 4 of five become indexes 1, 2, 3.
    QTest::addRow("a range") << 5 << PageRanges{{2, 4}} << false << 1 << true << Indexes{1, 2, 3};
    QTest::addRow("two ranges") << 6 << PageRanges{{1, 1}, {4, 5}} << false << 1 << true
                                << Indexes{0, 3, 4};
    // A range running past the last page is cut at it: pages 2 to 9 of three give indexes 1, 2.
    QTest::addRow("a range past the end")
        << 3 << PageRanges{{2, 9}} << false << 1 << true << Indexes{1, 2};
    // A range wholly past the end selects nothing.
    QTest::addRow("a range beyond the last page")
        << 3 << PageRanges{{5, 6}} << false << 1 << true << Indexes{};
    QTest::addRow("last page first") << 3 << PageRanges{} << true << 1 << true << Indexes{2, 1, 0};
    QTest::addRow("collated copies")
        << 2 << PageRanges{} << false << 3 << true << Indexes{0, 1, 0, 1, 0, 1};
    QTest::addRow("uncollated copies")
        << 2 << PageRanges{} << false << 2 << false << Indexes{0, 0, 1, 1};
    // Pages 2 and 3 are indexes 1 and 2; reversed they become 2, 1, and uncollated each is
    // repeated for two copies: 2, 2, 1, 1.
    QTest::addRow("range, reversed, uncollated")
        << 4 << PageRanges{{2, 3}} << true << 2 << false << Indexes{2, 2, 1, 1};
}

void SessionPrinterTest::printOrderFollowsTheDialog() {
    QFETCH(int, pageCount);
    QFETCH(PageRanges, ranges);
    QFETCH(bool, lastPageFirst);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(Indexes, order);
    // The braced options follow the column order: ranges, last page first, copies, collate.
    QCOMPARE(PrintPagination::printOrder(pageCount, {ranges, lastPageFirst, copies, collate}),
             order);
}

void SessionPrinterTest::rangeAndCopiesReachThePdf() {
    Rig rig(*m_printerSetup);
    const int perPage = linesForPages(1);
    // Exactly three full pages, so pages 2 and 3 hold known slices of the text.
    rig.text = numberedLines(perPage * 3);
    const QString pdf = m_dir.filePath(QStringLiteral("range.pdf"));
    rig.printDialogs.queuePrintAnswer(true, [pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 3);
        printer.setCopyCount(2);
        printer.setCollateCopies(false);
    });
    QVERIFY(rig.printer._FilePrint_Action());
    // Pages 2 and 3 in two uncollated copies make four pages: second, second, third, third.
    QCOMPARE(pageCount(pdf), 4);
    const QList<QStringList> pages = printedLines(pdf, 4);
    if (pages.isEmpty())
        QSKIP("pdftotext is not installed");
    const QStringList all = rig.text.split(QLatin1Char('\n'));
    const QStringList second = all.mid(perPage, perPage);
    // mid() with no length takes everything to the end, the whole third page.
    const QStringList third = all.mid(perPage * 2);
    QCOMPARE(pages, (QList<QStringList>{second, second, third, third}));

    // The range served that print only; the next dialog opens with every page.
    QPrinter::PrintRange rangeSeen = QPrinter::PageRange;
    bool rangesEmpty = false;
    rig.printDialogs.queuePrintAnswer(false, [&](QPrinter &printer) {
        rangeSeen = printer.printRange();
        rangesEmpty = printer.pageRanges().isEmpty();
    });
    QVERIFY(rig.printer._FilePrint_Action());
    QCOMPARE(rangeSeen, QPrinter::AllPages);
    QVERIFY(rangesEmpty);
}

void SessionPrinterTest::shortPagesKeepEveryLine_data() {
    QTest::addColumn<QPageSize>("size");
    QTest::addColumn<QPageLayout::Orientation>("orientation");
    QTest::addRow("A4 landscape") << QPageSize(QPageSize::A4) << QPageLayout::Landscape;
    QTest::addRow("Letter landscape") << QPageSize(QPageSize::Letter) << QPageLayout::Landscape;
    QTest::addRow("A5 portrait") << QPageSize(QPageSize::A5) << QPageLayout::Portrait;
    QTest::addRow("A6 portrait") << QPageSize(QPageSize::A6) << QPageLayout::Portrait;
}

void SessionPrinterTest::shortPagesKeepEveryLine() {
    QFETCH(QPageSize, size);
    QFETCH(QPageLayout::Orientation, orientation);
    Rig rig(*m_printerSetup);
    rig.text = numberedLines(130);
    rig.printDialogs.queuePageSetupAnswer(true, [&](QPrinter &printer) {
        printer.setPageSize(size);
        printer.setPageOrientation(orientation);
    });
    rig.printer._FilePageSetup_Action();
    const QString pdf = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    rig.printDialogs.queuePrintToPdf(pdf);
    QVERIFY(rig.printer._FilePrint_Action());

    const int pages = pageCount(pdf);
    // The height the page leaves for printing, in points.
    const qreal printable =
        m_printerSetup->myPrinterSetup()->pageLayout().paintRect(QPageLayout::Point).height();
    // The page must be shorter than a block, so the page rather than the block bounds each page's
    // lines.
    QVERIFY2(printable < SessionPrinter::kBlockHeight, "the page should be shorter than a block");
    // Whole lines per page are printable height over line height, rounded down; for example 500
    // points and 13-point lines give 38, and ceil(130 / 38) = 4 pages.
    QCOMPARE(pages, int(std::ceil(130 / std::floor(printable / lineHeight()))));
    const QList<QStringList> printed = printedLines(pdf, pages);
    if (printed.isEmpty())
        QSKIP("pdftotext is not installed");
    QStringList all;
    for (const QStringList &page : printed)
        all.append(page);
    QCOMPARE(all, rig.text.split(QLatin1Char('\n')));
}

void SessionPrinterTest::printFailureIsTold_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("reason");
    // The folder's own reason, as it answers for this user.
    QTest::addRow("a folder that takes no files")
        << QStringLiteral("read-only folder") << QString();
    // Every write to /dev/full fails with ENOSPC.
    QTest::addRow("a device that is always full")
        << QStringLiteral("/dev/full") << QString::fromLocal8Bit(std::strerror(ENOSPC));
    QTest::addRow("a file system that fills up")
        << QStringLiteral("tmpfs") << QString::fromLocal8Bit(std::strerror(ENOSPC));
}

void SessionPrinterTest::printFailureIsTold() {
    QFETCH(QString, place);
    QFETCH(QString, reason);
    Rig rig(*m_printerSetup);
    rig.text = numberedLines(3);
    // For /dev/full the place itself is the output path; the other cases replace it.
    QString pdf = place;
    QString mountPoint;
    std::optional<ReadOnlyFolder> folder;
    if (place == QLatin1String("read-only folder")) {
        const QString locked = m_dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        folder.emplace(locked);
        // Skips where the folder still takes files, for example when running as root.
        if (!folder->isReadOnly())
            QSKIP(qPrintable(folder->whyNot()));
        pdf = folder->filePath(QStringLiteral("talmoren-records-test.pdf"));
        reason = folder->reason();
    }
    if (place == QLatin1String("tmpfs")) {
        // A small file system already holding an earlier print, with less
        // room left than a new one needs.
        if (geteuid() != 0)
            QSKIP("needs root to mount a small tmpfs");
        mountPoint = m_dir.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(mountPoint));
        // A 16 KiB tmpfs; the 10000-byte earlier file leaves less room than three pages of print
        // need.
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=16k") !=
            0)
            QSKIP("cannot mount a small tmpfs here");
        // The print overwrites the earlier file, so a failure must leave its old bytes intact.
        pdf = mountPoint + QStringLiteral("/earlier.pdf");
        QFile earlier(pdf);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        QVERIFY(earlier.write(QByteArray(10000, 'x')) == 10000);
        earlier.close();
        rig.text = numberedLines(linesForPages(3));
    }
    rig.printDialogs.queuePrintToPdf(pdf);
    // The failure must log this info message; ignoreMessage also fails the test if it is not
    // logged.
    QTest::ignoreMessage(QtInfoMsg, kPrintDiagnostic);
    const bool printed = rig.printer._FilePrint_Action();
    QByteArray left;
    // The earlier file is read and the tmpfs unmounted before any check, so a failing check never
    // leaves the mount behind.
    if (!mountPoint.isEmpty()) {
        QFile earlier(pdf);
        if (earlier.open(QIODevice::ReadOnly))
            left = earlier.readAll();
        earlier.close();
        ::umount(QFile::encodeName(mountPoint).constData());
    }

    QVERIFY(!printed);
    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    const QString message = rig.dialogs.messageBoxes.constFirst();
    QVERIFY2(message.startsWith(QStringLiteral("Sorry, but the session could not be printed.")),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("File: ") + pdf), qPrintable(message));
    const qsizetype reasonAt = message.indexOf(QStringLiteral("Reason: "));
    // Eight is the length of "Reason: "; some text must follow it.
    QVERIFY2(reasonAt > 0 && message.size() > reasonAt + 8, qPrintable(message));
    // Everything after "Reason: " must be exactly the expected reason.
    QCOMPARE(message.mid(reasonAt + 8), reason);
    // The earlier print is kept whole.
    if (!mountPoint.isEmpty())
        QCOMPARE(left, QByteArray(10000, 'x'));
}

QTEST_MAIN(SessionPrinterTest)
#include "tst_sessionprinter.moc"
