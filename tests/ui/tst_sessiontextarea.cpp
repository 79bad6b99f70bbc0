#include "core/session/ArrivalTimes.h"
#include "core/session/SessionBuffer.h"
#include "ui/CellWidth.h"
#include "ui/InstalledGlyphs.h"
#include "ui/PaperColours.h"
#include "ui/SessionScrollBar.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <random>

class SessionTextAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keepsEveryByteExactly();
    void shownText_data();
    void shownText();
    void selectAllAndCopyGiveTheShownText();
    void keyboardSelectAllAndCopy();
    void copyWithoutSelectionLeavesTheClipboard();
    void copiedTextOutlivesTheSession();
    void clearEmptiesTheArea();
    void isBlank_data();
    void isBlank();
    void scrollsToTheEndOnEveryAppend();
    void scrollBarIsRepaintedAfterAFlood();
    void wrapsLongLinesAtTheWidth();
    void wrappedRowsNeverSplitACharacter();
    void floodCountsTheRowsItScrollsPastLater();
    void floodsScrollsAndResizesInAnyOrder();
    void rowAcrossAStorageBoundaryHoldsItsCharacter();
    void eachMarkIsDrawnApart();
    void textArrivingInPiecesLooksAsWhenItArrivesWhole();
    void pixelsOnScreenFollowAStream_data();
    void pixelsOnScreenFollowAStream();
    void wideCharacterLeavesTheNextCellAlone_data();
    void wideCharacterLeavesTheNextCellAlone();
    void printableTextIsTheFontsGlyphsOnTheirCells();
    void charactersOfManyNewScriptsAllShow();
    void charactersAreTheFontsGlyphsCentredInTheirCells();
    void mouseSelectsAndShiftClickExtends();
    void paintsTheEndOfALongLine();
    void connectionMarksAreRowsOfTheirOwn();
    void tabKey_data();
    void tabKey();
    void timesTakeAGutterOfTheirOwn();
    void timesAreReadableOnTheirGround_data();
    void timesAreReadableOnTheirGround();

private:
    // The area views a buffer it does not own; these fill the buffer and tell the area.
    void append(const QByteArray &bytes);
    void clear();
    // Shows the area width pixels wide and tall enough for the characters, one a line.
    bool showOneARow(const QStringList &characters, int width);

    std::unique_ptr<SessionBuffer> m_buffer;
    std::unique_ptr<SessionTextArea> m_area;
};

namespace {

QByteArray lines(int count) {
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text.append("line " + QByteArray::number(line) + "\r\n");
    return text;
}

qreal cellWidth(const SessionTextArea &area) {
    return QFontMetricsF(area.font()).horizontalAdvance(QLatin1Char('M'));
}

int rowHeight(const SessionTextArea &area) {
    return int(std::ceil(QFontMetricsF(area.font()).lineSpacing()));
}

int totalRows(const SessionTextArea &area) {
    return area.verticalScrollBar()->maximum() + area.verticalScrollBar()->pageStep();
}

// The window as it is on screen: the offscreen platform's own copy, where
// moved pixels and painted ones meet. grab() paints afresh.
QImage onScreen(QWidget &window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage paintedAfresh(QWidget &window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The rows of the whole rows shown where an area with connection marks differs from one that
// shows the same bytes with an empty line in each mark's place; -1 when such a row is not a
// muted mark: a rule and a label, nothing as dark as the text.
int markRowsShown(SessionTextArea &marked, SessionTextArea &reference) {
    const QImage shown = marked.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected =
        reference.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != expected.size())
        return -1;
    const int height = rowHeight(marked);
    int marks = 0;
    for (int top = 4; top + height <= shown.height(); top += height) {
        const QRect row(0, top, shown.width(), height);
        if (shown.copy(row) == expected.copy(row))
            continue;
        int darkest = 255;
        int drawn = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const int grey = qGray(shown.pixel(x, y));
                darkest = std::min(darkest, grey);
                drawn += grey < 240 ? 1 : 0;
            }
        }
        if (darkest < 60 || drawn < shown.width() / 2)
            return -1;
        ++marks;
    }
    return marks;
}

} // namespace

void SessionTextAreaTest::append(const QByteArray &bytes) {
    m_buffer->append(bytes);
    m_area->showAppended();
}

void SessionTextAreaTest::clear() {
    m_buffer->clear();
    m_area->showCleared();
}

bool SessionTextAreaTest::showOneARow(const QStringList &characters, int width) {
    m_area->resize(width, 60 + int(characters.size()) * rowHeight(*m_area));
    m_area->show();
    if (!QTest::qWaitForWindowExposed(m_area.get()))
        return false;
    QByteArray text;
    for (const QString &character : characters)
        text += character.toUtf8() + "\r\n";
    append(text);
    return true;
}

void SessionTextAreaTest::init() {
    m_area.reset();
    m_buffer = std::make_unique<SessionBuffer>();
    m_area = std::make_unique<SessionTextArea>();
    m_area->setBuffer(*m_buffer);
    m_area->resize(400, 300);
    QGuiApplication::clipboard()->clear();
}

void SessionTextAreaTest::keepsEveryByteExactly() {
    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    for (qsizetype at = 0; at < all.size(); at += 5)
        append(all.mid(at, 5));
    QCOMPARE(m_area->bytes(), all);
    QCOMPARE(m_area->byteCount(), 256);
}

void SessionTextAreaTest::shownText_data() {
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<QString>("shown");

    QTest::newRow("bold markup") << QList<QByteArray>{"<b>x</b>"} << "<b>x</b>";
    QTest::newRow("comparison signs") << QList<QByteArray>{"a < b and c > d"} << "a < b and c > d";
    QTest::newRow("entity and tag across appends")
        << QList<QByteArray>{"&lt;<i", ">y</i>"} << "&lt;<i>y</i>";
    QTest::newRow("CR LF split across appends") << QList<QByteArray>{"NV40\r", "\n>"} << "NV40\n>";
    QTest::newRow("lone CR and lone LF") << QList<QByteArray>{"a\rb\nc"} << "a\nb\nc";
    QTest::newRow("UTF-8 character split across appends")
        << QList<QByteArray>{"5 \xE2\x82", "\xAC"} << QString::fromUtf8("5 €");
    QTest::newRow("bytes that are not text")
        << QList<QByteArray>{QByteArray("\x00\x03\xFF", 3)} << QStringLiteral("\u2400\u2403\uFFFD");
}

void SessionTextAreaTest::shownText() {
    QFETCH(QList<QByteArray>, appends);
    QFETCH(QString, shown);
    for (const QByteArray &bytes : appends)
        append(bytes);
    QCOMPARE(m_area->displayText(), shown);
    QCOMPARE(m_area->bytes(), appends.join());
}

void SessionTextAreaTest::selectAllAndCopyGiveTheShownText() {
    append("one\r\ntwo\rthree\nfour\x01 <b>");
    QVERIFY(!m_area->hasSelection());
    m_area->selectAll();
    QVERIFY(m_area->hasSelection());
    m_area->copy();
    const QString expected = QStringLiteral("one\ntwo\nthree\nfour\u2401 <b>");
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QCOMPARE(m_area->selectedText(), expected);
}

void SessionTextAreaTest::keyboardSelectAllAndCopy() {
    append(lines(3));
    QTest::keySequence(m_area.get(), QKeySequence::SelectAll);
    QTest::keySequence(m_area.get(), QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 0\nline 1\nline 2\n"));
}

void SessionTextAreaTest::copyWithoutSelectionLeavesTheClipboard() {
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    append("text");
    m_area->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
}

void SessionTextAreaTest::copiedTextOutlivesTheSession() {
    append("first\r\n\x01 \xE2\x82");
    m_area->selectAll();
    m_area->copy();
    append("\xAC and later");
    const QString copied = QStringLiteral("first\n\u2401 \uFFFD\uFFFD");
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    clear();
    append("other");
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    // Other programs read UTF-8.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
             copied.toUtf8());
}

void SessionTextAreaTest::clearEmptiesTheArea() {
    append(lines(500));
    m_area->selectAll();
    clear();
    QCOMPARE(m_area->bytes(), QByteArray());
    QCOMPARE(m_area->byteCount(), 0);
    QCOMPARE(m_area->displayText(), QString());
    QVERIFY(m_area->isBlank());
    QVERIFY(!m_area->hasSelection());
    QCOMPARE(m_area->verticalScrollBar()->maximum(), 0);

    append("again");
    QCOMPARE(m_area->displayText(), QStringLiteral("again"));
    QVERIFY(!m_area->hasSelection());
}

void SessionTextAreaTest::isBlank_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("space, tab, CR, LF, VT, FF") << QByteArray(" \t\r\n\v\f") << true;
    QTest::newRow("prompt after line breaks") << QByteArray("\r\n\r\n>") << false;
    QTest::newRow("NUL") << QByteArray(1, '\0') << false;
}

void SessionTextAreaTest::isBlank() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, blank);
    append(bytes);
    QCOMPARE(m_area->isBlank(), blank);
}

void SessionTextAreaTest::scrollsToTheEndOnEveryAppend() {
    QScrollBar *bar = m_area->verticalScrollBar();
    append(lines(200));
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(0);
    const int before = bar->maximum();
    append("one more line\r\n");
    QCOMPARE(bar->maximum(), before + 1);
    QCOMPARE(bar->value(), bar->maximum());

    // A batch that brings nothing still scrolls to the end.
    bar->setValue(0);
    append(QByteArray());
    QCOMPARE(bar->value(), bar->maximum());
}

void SessionTextAreaTest::scrollBarIsRepaintedAfterAFlood() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window's pixels as the offscreen platform keeps them");
    for (int piece = 0; piece < 50; ++piece)
        append(lines(20));
    QScrollBar *bar = m_area->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QTRY_COMPARE(onScreen(*m_area), paintedAfresh(*m_area));
}

void SessionTextAreaTest::wrapsLongLinesAtTheWidth() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    QVERIFY(!m_area->horizontalScrollBar()->isVisible());
    const int length = 5000;
    append(QByteArray(length, 'x'));

    // Dragging from the start of the top row to the start of the next one
    // selects exactly one row's worth of the line.
    m_area->verticalScrollBar()->setValue(0);
    const int top = rowHeight(*m_area) / 2 + 4;
    QTest::mousePress(m_area->viewport(), Qt::LeftButton, {}, QPoint(0, top));
    QTest::mouseMove(m_area->viewport(), QPoint(0, top + rowHeight(*m_area)));
    QTest::mouseRelease(m_area->viewport(), Qt::LeftButton, {},
                        QPoint(0, top + rowHeight(*m_area)));
    const qsizetype columns = m_area->selectedText().size();
    const qreal width = m_area->viewport()->width();
    QVERIFY2(columns * cellWidth(*m_area) <= width, qPrintable(QString::number(columns)));
    QVERIFY2(columns >= width / cellWidth(*m_area) - 2, qPrintable(QString::number(columns)));
    QCOMPARE(totalRows(*m_area), (length + columns - 1) / columns);

    // Re-wrapping keeps the top of the view where it was, or at the end when
    // it was at the end.
    m_area->resize(m_area->width() * 2, m_area->height());
    QTRY_VERIFY(totalRows(*m_area) < (length + columns - 1) / columns);
    QCOMPARE(m_area->verticalScrollBar()->value(), 0);
    m_area->scrollToEnd();
    m_area->resize(m_area->width() / 2, m_area->height());
    QTRY_COMPARE(totalRows(*m_area), (length + columns - 1) / columns);
    QCOMPARE(m_area->verticalScrollBar()->value(), m_area->verticalScrollBar()->maximum());
    QCOMPARE(m_area->bytes(), QByteArray(length, 'x'));
}

void SessionTextAreaTest::wrappedRowsNeverSplitACharacter() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    QByteArray text;
    for (int count = 0; count < 400; ++count)
        text.append(count % 3 == 0 ? "\xE2\x82\xAC" : "\xC3\xA9");
    append(text);
    m_area->verticalScrollBar()->setValue(0);
    const int rows = m_area->viewport()->height() / rowHeight(*m_area) - 1;
    const qreal columns = (m_area->viewport()->width() - 8) / cellWidth(*m_area);
    QString collected;
    int filled = 0;
    for (int row = 0; row < rows; ++row) {
        const int y = 4 + row * rowHeight(*m_area) + rowHeight(*m_area) / 2;
        QTest::mousePress(m_area->viewport(), Qt::LeftButton, {}, QPoint(0, y));
        QTest::mouseRelease(m_area->viewport(), Qt::LeftButton, {},
                            QPoint(m_area->viewport()->width() - 1, y));
        const QString rowText = m_area->selectedText();
        if (rowText.isEmpty())
            break;
        QVERIFY2(!rowText.contains(QChar(0xFFFD)), qPrintable(rowText));
        // One cell a character, every row full but the last.
        if (collected.size() + rowText.size() < 400)
            QCOMPARE(rowText.size(), int(columns));
        collected += rowText;
        ++filled;
    }
    QVERIFY(filled > 1);
    QCOMPARE(collected, QString::fromUtf8(text));
}

namespace {

int yOfRow(const SessionTextArea &area, int row) {
    return 4 + row * rowHeight(area) + rowHeight(area) / 2;
}

// The pixels of cells [from, to) of the first row.
QImage cellsImage(SessionTextArea &area, int from, int to) {
    const QImage all = area.viewport()->grab().toImage();
    const int left = int(std::ceil(4 + from * cellWidth(area)));
    const int right = int(std::floor(4 + to * cellWidth(area)));
    return all.copy(left, 4, right - left, rowHeight(area));
}

bool hasInk(const QImage &image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

// The text of the row'th row of the area, by scrolling it into view and dragging across it.
QString rowText(SessionTextArea &area, int row) {
    QScrollBar *bar = area.verticalScrollBar();
    bar->setValue(std::min(row, bar->maximum()));
    const int y = yOfRow(area, row - bar->value());
    QTest::mousePress(area.viewport(), Qt::LeftButton, {}, QPoint(0, y));
    QTest::mouseRelease(area.viewport(), Qt::LeftButton, {},
                        QPoint(area.viewport()->width() - 1, y));
    return area.selectedText();
}

} // namespace

// A flood has only the rows a screen shows counted as it arrives; the rows it scrolls past are
// counted once it pauses, or at once when the view is about to show them.
void SessionTextAreaTest::floodCountsTheRowsItScrollsPastLater() {
    QByteArray flood;
    // Marks take more cells than bytes, a wide character fewer: an estimate from the bytes
    // is wrong for most lines.
    for (int line = 0; line < 4000; ++line)
        flood += QByteArray(line % 131, 'a') + QByteArray(line % 23, '\x1b') + "\xe4\xb8\xad\r\n";
    // The same text in pieces too small to be a flood: every row counted as it arrives.
    SessionBuffer countedBuffer;
    SessionTextArea counted;
    counted.setBuffer(countedBuffer);
    const auto showBoth = [&](int height) {
        for (SessionTextArea *area : {m_area.get(), &counted})
            area->resize(400, height);
    };
    showBoth(300);
    for (SessionTextArea *area : {m_area.get(), &counted}) {
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
    }
    for (qsizetype from = 0; from < flood.size(); from += 1000) {
        countedBuffer.append(flood.mid(from, 1000));
        counted.showAppended();
    }
    QVERIFY(!counted.hasEstimatedRows());
    const auto floodIn = [&] {
        clear();
        for (qsizetype from = 0; from < flood.size(); from += 65536)
            append(flood.mid(from, 65536));
    };
    const auto shownRows = [](SessionTextArea &area) {
        return onScreen(area).copy(area.viewport()->geometry());
    };
    QScrollBar *bar = m_area->verticalScrollBar();

    floodIn();
    QVERIFY(m_area->hasEstimatedRows());
    QVERIFY(bar->maximum() != counted.verticalScrollBar()->maximum());
    QTRY_COMPARE(shownRows(*m_area), shownRows(counted));
    QTRY_VERIFY(!m_area->hasEstimatedRows());
    QCOMPARE(bar->maximum(), counted.verticalScrollBar()->maximum());
    QCOMPARE(bar->value(), bar->maximum());
    QTRY_COMPARE(shownRows(*m_area), shownRows(counted));

    floodIn();
    bar->setValue(bar->maximum() / 2);
    QVERIFY(!m_area->hasEstimatedRows());
    QCOMPARE(bar->maximum(), counted.verticalScrollBar()->maximum());
    counted.verticalScrollBar()->setValue(bar->value());
    QTRY_COMPARE(shownRows(*m_area), shownRows(counted));

    // A view made taller reaches lines above the screenful counted.
    showBoth(100);
    floodIn();
    showBoth(600);
    QVERIFY(!m_area->hasEstimatedRows());
    QTRY_COMPARE(shownRows(*m_area), shownRows(counted));

    // A match is shown where it is among counted rows.
    floodIn();
    qsizetype lineStart = 0;
    for (int line = 0; line < 2500; ++line)
        lineStart = flood.indexOf("\r\n", lineStart) + 2;
    for (SessionTextArea *area : {m_area.get(), &counted})
        area->selectAndShow(lineStart, lineStart + 5);
    QVERIFY(!m_area->hasEstimatedRows());
    QCOMPARE(bar->value(), counted.verticalScrollBar()->value());
    QTRY_COMPARE(shownRows(*m_area), shownRows(counted));

    // Rows counted above the view while it is not at the end leave it on the lines it shows.
    floodIn();
    bar->setValue(bar->maximum() - 1);
    QVERIFY(m_area->hasEstimatedRows());
    const QImage shownBeforeCount = m_area->viewport()->grab().toImage();
    QTRY_VERIFY(!m_area->hasEstimatedRows());
    QCOMPARE(bar->value(), counted.verticalScrollBar()->maximum() - 1);
    QCOMPARE(m_area->viewport()->grab().toImage(), shownBeforeCount);
}

// Floods, trickles, scrolls, finds and resizes in a random order, some of them while rows are
// estimated, end up as the same text arriving in small pieces.
void SessionTextAreaTest::floodsScrollsAndResizesInAnyOrder() {
    std::mt19937 generator(11);
    const auto richText = [&generator](qsizetype size) {
        QByteArray text;
        while (text.size() < size) {
            const int line = int(generator() % 400);
            text += QByteArray(line % 131, 'a') + QByteArray(line % 23, '\x1b') + "\xe4\xb8\xad";
            text += generator() % 5 == 0 ? "\n" : "\r\n";
        }
        return text;
    };
    SessionBuffer countedBuffer;
    SessionTextArea counted;
    counted.setBuffer(countedBuffer);
    for (SessionTextArea *area : {m_area.get(), &counted}) {
        area->resize(400, 200);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
    }
    QScrollBar *bar = m_area->verticalScrollBar();
    for (int step = 0; step < 60; ++step) {
        switch (generator() % 6) {
        case 0:
        case 1: {
            const QByteArray flood = richText(40000 + qsizetype(generator() % 60000));
            append(flood);
            for (qsizetype from = 0; from < flood.size(); from += 1000) {
                countedBuffer.append(flood.mid(from, 1000));
                counted.showAppended();
            }
            break;
        }
        case 2: {
            const QByteArray trickle = richText(qsizetype(generator() % 300));
            append(trickle);
            countedBuffer.append(trickle);
            counted.showAppended();
            break;
        }
        case 3:
            // A view that reaches estimated rows has them counted first and stays on its line,
            // so the counted area shows it at the same row. One that does not (near the end)
            // keeps rows numbered as estimated: both areas go back to the end.
            bar->setValue(int(generator() % quint32(bar->maximum() + 1)));
            if (m_area->hasEstimatedRows()) {
                bar->setValue(bar->maximum());
                break;
            }
            counted.verticalScrollBar()->setValue(bar->value());
            QCOMPARE(m_area->viewport()->grab().toImage(), counted.viewport()->grab().toImage());
            break;
        case 4: {
            const qint64 at = qint64(generator() % quint64(m_buffer->size() + 1));
            m_area->selectAndShow(at, at);
            counted.selectAndShow(at, at);
            QCOMPARE(bar->value(), counted.verticalScrollBar()->value());
            break;
        }
        case 5: {
            const QSize size(300 + int(generator() % 200), 150 + int(generator() % 200));
            m_area->resize(size);
            counted.resize(size);
            break;
        }
        }
        if (generator() % 4 == 0)
            QTest::qWait(int(generator() % 80));
    }
    QTRY_VERIFY(!m_area->hasEstimatedRows());
    QCOMPARE(bar->maximum(), counted.verticalScrollBar()->maximum());
    for (const int top : {0, bar->maximum() / 3, bar->maximum()}) {
        bar->setValue(top);
        counted.verticalScrollBar()->setValue(top);
        QTRY_COMPARE(m_area->viewport()->grab().toImage(), counted.viewport()->grab().toImage());
    }
}

// The session is stored in pieces; a row whose bytes, or whose character, run from one piece
// into the next is laid out as it would be within one.
void SessionTextAreaTest::rowAcrossAStorageBoundaryHoldsItsCharacter() {
    const qint64 chunk = SessionBuffer::kChunkSize;
    QByteArray line = "\t" + QByteArray(chunk - 3, 'a') + "\xe4\xb8\xad" + QByteArray(300, 'b');
    line += "\r\n";
    append(line);
    // The same line, starting three bytes later in its storage.
    SessionBuffer laterBuffer;
    SessionTextArea later;
    later.setBuffer(laterBuffer);
    laterBuffer.append("x\r\n" + line);
    later.showAppended();
    for (SessionTextArea *area : {m_area.get(), &later}) {
        area->resize(400, 300);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
    }
    QCOMPARE(totalRows(later), totalRows(*m_area) + 1);
    const int columns = int((m_area->viewport()->width() - 8) / cellWidth(*m_area));
    const int boundaryRow = int((chunk + 8) / columns);
    for (int row = boundaryRow - 2; row <= boundaryRow + 2; ++row)
        QCOMPARE(rowText(*m_area, row), rowText(later, row + 1));
    QVERIFY(rowText(*m_area, boundaryRow).contains(QChar(0x4E2D)) ||
            rowText(*m_area, boundaryRow + 1).contains(QChar(0x4E2D)));
}

void SessionTextAreaTest::eachMarkIsDrawnApart() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    // Six marks, then the text of the last mark's value in two plain cells.
    append(QByteArray("\x00\x07\x1b\x7f\x80\xff"
                      "FF",
                      8));
    QList<QImage> images;
    for (int cell = 0; cell < 14; cell += 2)
        images << cellsImage(*m_area, cell, cell + 2);
    for (int one = 0; one < images.size(); ++one) {
        QVERIFY2(hasInk(images[one]), qPrintable(QString::number(one)));
        for (int other = one + 1; other < images.size(); ++other)
            QVERIFY2(images[one] != images[other],
                     qPrintable(QStringLiteral("%1 and %2").arg(one).arg(other)));
    }
}

// Pieces split UTF-8 sequences and CR LF pairs; the lines laid out while they
// grew, and more of them than the area keeps laid out, end up as if the text
// had come in one piece.
void SessionTextAreaTest::textArrivingInPiecesLooksAsWhenItArrivesWhole() {
    QByteArray text;
    for (int line = 0; line < 5000; ++line)
        text.append("a\tb\xe4\xb8\xad\x1b" + QByteArray::number(line) + "\r\n");
    for (int unit = 0; unit < 3000; ++unit)
        text.append(unit % 5 == 0 ? QByteArray("\t") : QByteArray("\xe4\xb8\xadx\xc3\xa9"));
    SessionBuffer wholeBuffer;
    SessionTextArea whole;
    whole.setBuffer(wholeBuffer);
    const auto appendWhole = [&](const QByteArray &bytes) {
        wholeBuffer.append(bytes);
        whole.showAppended();
    };
    for (SessionTextArea *area : {m_area.get(), &whole}) {
        area->resize(400, 300);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
    }
    for (qsizetype at = 0, piece = 1; at < text.size(); at += piece, piece = piece % 7 + 1)
        append(text.mid(at, piece));
    appendWhole(text);
    // The whole text is a flood: its rows are all counted once it pauses.
    QTRY_COMPARE(m_area->verticalScrollBar()->maximum(), whole.verticalScrollBar()->maximum());
    QTRY_COMPARE(m_area->viewport()->grab().toImage(), whole.viewport()->grab().toImage());
    for (int top : {0, 4000, 5100}) {
        m_area->verticalScrollBar()->setValue(top);
        whole.verticalScrollBar()->setValue(top);
        QCOMPARE(m_area->viewport()->grab().toImage(), whole.viewport()->grab().toImage());
    }

    // A row that was full with a UTF-8 sequence still cut short at its end.
    const int columns = int((whole.viewport()->width() - 8) / cellWidth(whole));
    const QByteArray cut = QByteArray(columns - 2, 'a') + "\xe4\xb8";
    clear();
    wholeBuffer.clear();
    whole.showCleared();
    append(cut);
    append("\xad\r\nnext");
    appendWhole(cut + "\xad\r\nnext");
    QTRY_COMPARE(m_area->viewport()->grab().toImage(), whole.viewport()->grab().toImage());
}

void SessionTextAreaTest::pixelsOnScreenFollowAStream_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("longestPiece");

    QByteArray lines;
    for (int line = 0; line < 400; ++line)
        lines.append("line " + QByteArray::number(line) + " gjpqy_|" + QByteArray(line % 70, '.') +
                     "\r\n");
    QByteArray rich;
    for (int line = 0; line < 150; ++line)
        rich.append("a\tb\xe4\xb8\xad\x1b\xc3\xa9" + QByteArray::number(line) +
                    QByteArray(line % 90, 'w') + (line % 3 ? "\r\n" : "\r"));
    QTest::newRow("lines in pieces") << lines << 40;
    QTest::newRow("lines a few bytes at a time") << lines.left(4000) << 3;
    QTest::newRow("one line wrapping over many rows") << QByteArray(12000, 'g') << 90;
    QTest::newRow("units cut inside their sequences") << rich << 7;
}

void SessionTextAreaTest::pixelsOnScreenFollowAStream() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window's pixels as the offscreen platform keeps them");
    QFETCH(QByteArray, stream);
    QFETCH(int, longestPiece);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    int count = 0;
    for (qsizetype at = 0, piece = 1; at < stream.size();
         at += piece, piece = piece % longestPiece + 1) {
        append(stream.mid(at, piece));
        if (++count % 3 == 0)
            QCoreApplication::processEvents();
        if (count % 40 == 0)
            QTest::qWait(25);
        if (count == 150)
            m_area->selectAll();
    }
    // A slider that follows the end shows where a stream stopped within its lag; painting
    // afresh before that would take the place of that repaint.
    QTest::qWait(2 * SessionScrollBar::kFollowingRepaintMs);
    QCOMPARE(onScreen(*m_area), paintedAfresh(*m_area));

    // The reader scrolls back a little, then on again.
    QScrollBar *bar = m_area->verticalScrollBar();
    for (int top : {bar->maximum() - 5, bar->maximum() - 3, bar->maximum()}) {
        bar->setValue(top);
        QTest::qWait(30);
        QCOMPARE(onScreen(*m_area), paintedAfresh(*m_area));
    }
}

void SessionTextAreaTest::wideCharacterLeavesTheNextCellAlone_data() {
    QTest::addColumn<QByteArray>("wide");
    QTest::newRow("CJK ideograph") << QByteArray("\xe4\xb8\xad");
    QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("full-width letter") << QByteArray("\xef\xbc\xa1");
}

// Whatever the font draws for a wide character stays inside its two cells:
// the character after it looks as it does after two narrow ones.
void SessionTextAreaTest::wideCharacterLeavesTheNextCellAlone() {
    QFETCH(QByteArray, wide);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    append(wide + "X");
    const QImage afterWide = cellsImage(*m_area, 2, 3);
    QVERIFY(hasInk(cellsImage(*m_area, 0, 2)));
    clear();
    append("\xc3\xa9\xc3\xa9X");
    QCOMPARE(afterWide, cellsImage(*m_area, 2, 3));
}

void SessionTextAreaTest::printableTextIsTheFontsGlyphsOnTheirCells() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    constexpr int kPerRow = 32;
    QList<QByteArray> rows;
    for (int first = 0x20; first < 0x7F; first += kPerRow) {
        QByteArray row;
        for (int shown = first; shown < 0x7F && shown < first + kPerRow; ++shown)
            row.append(char(shown));
        rows.append(row);
    }
    append(rows.join("\r\n"));

    // Each character as the font draws it on its own at the start of its cell.
    const QImage shown = m_area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage expected(shown.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.setFont(m_area->font());
    painter.setPen(Qt::black);
    const int ascent = int(std::ceil(QFontMetricsF(m_area->font()).ascent()));
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows.at(row).size(); ++column)
            painter.drawText(
                QPointF(4 + column * cellWidth(*m_area), 4 + row * rowHeight(*m_area) + ascent),
                QString(QLatin1Char(rows.at(row).at(column))));
    }
    painter.end();
    const QRect text(0, 0, shown.width(), 4 + int(rows.size()) * rowHeight(*m_area));
    QCOMPARE(shown.copy(text), expected.copy(text));
}

// The first character of a script may need a font loaded, which takes long: a paint leaves
// more such characters for the next one. A screen of many scripts fills in over a few paints and
// then shows every character.
void SessionTextAreaTest::charactersOfManyNewScriptsAllShow() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window's pixels as the offscreen platform keeps them");
    const QStringList characters = {
        QStringLiteral("\u03b1"), QStringLiteral("\u0436"), QStringLiteral("\u05e9"),
        QStringLiteral("\u0628"), QStringLiteral("\u0915"), QStringLiteral("\u0e01"),
        QStringLiteral("\u10d0"), QStringLiteral("\ud55c"), QStringLiteral("\u1200"),
        QStringLiteral("\u0561"), QStringLiteral("\u16a0"), QStringLiteral("\u0b95")};
    QVERIFY(showOneARow(characters, 400));
    const QPoint viewport = m_area->viewport()->mapTo(m_area.get(), QPoint(0, 0));
    const auto everyCharacterShown = [&] {
        const QImage screen = onScreen(*m_area);
        for (int row = 0; row < characters.size(); ++row) {
            const QRect cells(viewport + QPoint(4, 4 + row * rowHeight(*m_area)),
                              QSize(int(2 * cellWidth(*m_area)), rowHeight(*m_area)));
            if (!hasInk(screen.copy(cells)))
                return false;
        }
        return true;
    };
    QTRY_VERIFY(everyCharacterShown());
    QCOMPARE(onScreen(*m_area), paintedAfresh(*m_area));
}

// Characters beyond ASCII are drawn from glyphs laid out once: they must look as the font
// draws each one as text, centred in its cells, and narrowed where it is wider than them. A
// character no installed font has is the session font's own mark for a missing glyph, as that
// font alone draws it, never a mark some fallback font brings.
void SessionTextAreaTest::charactersAreTheFontsGlyphsCentredInTheirCells() {
    const QStringList characters = {
        QStringLiteral("\u00e9"),     QStringLiteral("\u03b1"), QStringLiteral("\u0436"),
        QStringLiteral("\u05e9"),     QStringLiteral("\u4e2d"), QStringLiteral("\uff21"),
        QStringLiteral("\U0001f600"), QStringLiteral("\u2318"), QStringLiteral("\ufffd"),
        QStringLiteral("\u0915"),     QStringLiteral("\u0e01"), QStringLiteral("\u0710"),
        QStringLiteral("\ufdd0")};
    QVERIFY(showOneARow(characters, 500));

    QImage expected(m_area->viewport()->size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.setPen(Qt::black);
    QFont ownGlyphsOnly = m_area->font();
    ownGlyphsOnly.setStyleStrategy(QFont::NoFontMerging);
    const int ascent = int(std::ceil(QFontMetricsF(m_area->font()).ascent()));
    int missing = 0;
    for (int row = 0; row < characters.size(); ++row) {
        const QString &character = characters.at(row);
        const char32_t code = character.toUcs4().constFirst();
        const bool someFontHasIt = InstalledGlyphs::anyFontHas(code);
        missing += someFontHasIt ? 0 : 1;
        painter.setFont(someFontHasIt ? m_area->font() : ownGlyphsOnly);
        const qreal cells = CellWidth::of(code) * cellWidth(*m_area);
        const qreal advance = QFontMetricsF(painter.font()).horizontalAdvance(character);
        const qreal baseline = 4 + row * rowHeight(*m_area) + ascent;
        if (advance <= cells) {
            painter.drawText(QPointF(4 + (cells - advance) / 2, baseline), character);
            continue;
        }
        painter.save();
        painter.translate(4, 0);
        painter.scale(cells / advance, 1);
        painter.drawText(QPointF(0, baseline), character);
        painter.restore();
    }
    painter.end();
    QVERIFY(missing > 0);
    const QRect rows(0, 0, expected.width(), 4 + int(characters.size()) * rowHeight(*m_area));
    // A paint may leave the characters of new scripts for the next one.
    QTRY_COMPARE(
        m_area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(rows),
        expected.copy(rows));
}

void SessionTextAreaTest::mouseSelectsAndShiftClickExtends() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    append("hello world\r\nsecond line\r\nthird");
    const int firstRow = 4 + rowHeight(*m_area) / 2;
    const int secondRow = firstRow + rowHeight(*m_area);
    const int right = m_area->viewport()->width() - 1;
    const int afterHello = int(4 + 5 * cellWidth(*m_area));

    QTest::mousePress(m_area->viewport(), Qt::LeftButton, {}, QPoint(1, firstRow));
    QTest::mouseMove(m_area->viewport(), QPoint(afterHello, firstRow));
    QTest::mouseRelease(m_area->viewport(), Qt::LeftButton, {}, QPoint(afterHello, firstRow));
    QCOMPARE(m_area->selectedText(), QStringLiteral("hello"));

    QTest::mouseClick(m_area->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(right, secondRow));
    QCOMPARE(m_area->selectedText(), QStringLiteral("hello world\nsecond line"));

    QTest::mouseClick(m_area->viewport(), Qt::LeftButton, {},
                      QPoint(right, m_area->viewport()->height() - 2));
    QVERIFY(!m_area->hasSelection());
}

void SessionTextAreaTest::paintsTheEndOfALongLine() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    append(QByteArray(1 << 20, '#'));
    QCOMPARE(m_area->verticalScrollBar()->value(), m_area->verticalScrollBar()->maximum());
    const QImage image = m_area->viewport()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    QVERIFY2(dark > 100, qPrintable(QString::number(dark)));
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
}

void SessionTextAreaTest::connectionMarksAreRowsOfTheirOwn() {
    SessionBuffer referenceBuffer;
    SessionTextArea reference;
    reference.setBuffer(referenceBuffer);
    for (SessionTextArea *area : {m_area.get(), &reference}) {
        area->resize(400, 300);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
    }
    const int columns = int((m_area->viewport()->width() - 8) / cellWidth(*m_area));
    // A flood whose rows are estimated at first and counted later (wide characters take fewer
    // cells than bytes), a line that wraps, one mark between two lines and one in the middle
    // of a line, after the row where the line stood, then a screen and more after them.
    QByteArray flood;
    for (int line = 0; line < 300; ++line)
        flood += QByteArray("\xe4\xb8\xad").repeated(40) + "\r\n";
    const QByteArray before =
        flood + lines(10) + QByteArray(2 * columns + 5, 'x') + "\r\n" + lines(5);
    const QByteArray between = lines(3) + "NV40> ";
    const QByteArray after = "ver\r\n" + lines(40);
    append(before + between + after);
    m_area->showConnectionMarks({{ConnectionMark::Kind::Lost, before.size(),
                                  QDateTime(QDate(2026, 3, 14), QTime(14, 3, 7))},
                                 {ConnectionMark::Kind::Restored, before.size() + between.size(),
                                  QDateTime(QDate(2026, 3, 14), QTime(14, 3, 9))}});
    // The second mark is drawn after the row of "NV40> ", which goes on with what came later.
    referenceBuffer.append(before + "\r\n" + between + "ver\r\n\r\n" + lines(40));
    reference.showAppended();
    QVERIFY(m_area->hasEstimatedRows());
    QCOMPARE(m_area->verticalScrollBar()->value(), m_area->verticalScrollBar()->maximum());
    QTRY_VERIFY(!m_area->hasEstimatedRows() && !reference.hasEstimatedRows());
    QCOMPARE(totalRows(*m_area), totalRows(reference));

    const auto compareAt = [&](int top, int marks) {
        m_area->verticalScrollBar()->setValue(top);
        reference.verticalScrollBar()->setValue(top);
        QCOMPARE(m_area->verticalScrollBar()->value(), top);
        QVERIFY2(markRowsShown(*m_area, reference) == marks,
                 qPrintable(QStringLiteral("marks shown from row %1").arg(top)));
    };
    // Page by page, every row is the same but the two marks'.
    const auto marksOnAllPages = [&] {
        int marks = 0;
        const int page = m_area->verticalScrollBar()->pageStep();
        for (int top = 0; top <= m_area->verticalScrollBar()->maximum(); top += page) {
            m_area->verticalScrollBar()->setValue(top);
            reference.verticalScrollBar()->setValue(top);
            const int shown = markRowsShown(*m_area, reference);
            if (shown < 0)
                return -1;
            marks += shown;
        }
        return marks;
    };
    QCOMPARE(marksOnAllPages(), 2);
    const int floodRows = totalRows(*m_area) - 2 - 10 - 3 - 5 - 3 - 1 - 40 - 1;
    compareAt(floodRows + 10, 2);
    compareAt(m_area->verticalScrollBar()->maximum(), 0);
    // Wrapped afresh at another width, the marks stay after the same bytes.
    m_area->resize(300, 300);
    reference.resize(300, 300);
    QTRY_COMPARE(totalRows(*m_area), totalRows(reference));
    QCOMPARE(marksOnAllPages(), 2);

    // They are no bytes: copying, the text and the selection go past them.
    QCOMPARE(m_area->bytes(), before + between + after);
    m_area->resize(400, 300);
    reference.resize(400, 300);
    QTRY_COMPARE(totalRows(*m_area), floodRows + 2 + 10 + 3 + 5 + 3 + 1 + 40 + 1);
    const int markRow = floodRows + 10 + 3 + 5;
    m_area->verticalScrollBar()->setValue(markRow - 2);
    const QPoint start(4, 4 + rowHeight(*m_area) + rowHeight(*m_area) / 2);
    QTest::mousePress(m_area->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(m_area->viewport(), start + QPoint(0, 3 * rowHeight(*m_area)));
    QTest::mouseRelease(m_area->viewport(), Qt::LeftButton, {},
                        start + QPoint(0, 3 * rowHeight(*m_area)));
    QCOMPARE(m_area->selectedText(), QStringLiteral("line 4\nline 0\n"));
    m_area->selectAll();
    m_area->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), m_area->displayText());
    QVERIFY(!m_area->displayText().contains(QLatin1String("Connection")));

    // Emptied, the area forgets them.
    clear();
    referenceBuffer.clear();
    reference.showCleared();
    append(lines(40));
    referenceBuffer.append(lines(40));
    reference.showAppended();
    QCOMPARE(totalRows(*m_area), totalRows(reference));
    compareAt(0, 0);
}

void SessionTextAreaTest::tabKey_data() {
    QTest::addColumn<bool>("tabChangesFocus");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Which control has the focus after the key: -1 the one before, 0 the area, 1 the one after.
    QTest::addColumn<int>("focusMoves");

    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    QTest::newRow("Tab taken by the area") << false << int(Qt::Key_Tab) << none << 0;
    QTest::newRow("Shift+Tab taken by the area")
        << false << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0;
    QTest::newRow("Ctrl+Tab leaves the area") << false << int(Qt::Key_Tab) << ctrl << 1;
    QTest::newRow("Shift+Ctrl+Tab leaves the area backwards")
        << false << int(Qt::Key_Tab) << shiftCtrl << -1;
    QTest::newRow("Shift+Ctrl+Backtab leaves the area backwards")
        << false << int(Qt::Key_Backtab) << shiftCtrl << -1;
    QTest::newRow("Tab moves the focus on") << true << int(Qt::Key_Tab) << none << 1;
    QTest::newRow("Ctrl+Tab moves the focus on too") << true << int(Qt::Key_Tab) << ctrl << 1;
}

void SessionTextAreaTest::tabKey() {
    QFETCH(bool, tabChangesFocus);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, focusMoves);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *previous = new QLineEdit;
    auto *area = new SessionTextArea;
    auto *next = new QLineEdit;
    layout->addWidget(previous);
    layout->addWidget(area);
    layout->addWidget(next);
    area->setTabChangesFocus(tabChangesFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    area->setFocus();
    QTRY_VERIFY(area->hasFocus());
    QTest::keyClick(area, Qt::Key(key), modifiers);
    QCOMPARE(previous->hasFocus(), focusMoves < 0);
    QCOMPARE(area->hasFocus(), focusMoves == 0);
    QCOMPARE(next->hasFocus(), focusMoves > 0);
}

// The gutter of arrival times: left of the rows, on its own ground, the first row of each line
// only; the rows wrap at the width left to them, and nothing of it is selected or copied.
void SessionTextAreaTest::timesTakeAGutterOfTheirOwn() {
    ArrivalIndex index;
    const ArrivalIndex::Moment connected{
        QDateTime(QDate(2026, 12, 14), QTime(14, 3, 0)).toMSecsSinceEpoch(), 1000};
    ArrivalTimes times(*m_buffer, index, connected);
    times.setFormat(ArrivalTimeFormat::SinceConnected);
    m_area->setArrivalTimes(&times);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    const int columns = int((m_area->viewport()->width() - 8) / cellWidth(*m_area));
    // A line that just fits the width without the gutter, and a short one.
    const QByteArray full(columns, 'x');
    index.addRead(0, {connected.utcMs + 62345, connected.monotonicMs + 62345});
    append(full + "\r\n");
    index.addRead(full.size() + 2, {connected.utcMs + 62400, connected.monotonicMs + 62400});
    append("short\r\n");
    const qint64 shortLine = full.size() + 2;
    const int shortTopWithout = m_area->byteRect(shortLine).top();
    const QImage without = paintedAfresh(*m_area->viewport());

    m_area->setTimesShown(true);
    QVERIFY(m_area->timesShown());
    // The full line wraps at the narrower width: one row more.
    QCOMPARE(m_area->byteRect(shortLine).top(), shortTopWithout + rowHeight(*m_area));
    const QImage with = paintedAfresh(*m_area->viewport());
    const int height = rowHeight(*m_area);
    const int gutter = int(4 + std::ceil((13 + 2) * cellWidth(*m_area)));
    // Something is drawn in the gutter of the first and the third row, nothing in the second's:
    // it continues the first line.
    const auto drawnIn = [&](const QImage &image, int row, int left, int right) {
        int drawn = 0;
        const QRgb ground = image.pixel(left + 1, 4 + row * height);
        for (int y = 4 + row * height; y < 4 + (row + 1) * height; ++y) {
            for (int x = left; x < right; ++x)
                drawn += image.pixel(x, y) != ground ? 1 : 0;
        }
        return drawn;
    };
    QVERIFY(drawnIn(with, 0, 2, gutter - 2) > 0);
    QCOMPARE(drawnIn(with, 1, 2, gutter - 2), 0);
    QVERIFY(drawnIn(with, 2, 2, gutter - 2) > 0);
    // The gutter's ground is not the session's.
    QVERIFY(with.pixel(2, 2) != without.pixel(2, 2));

    // A press in the gutter selects from the first byte of the row; copies have no times
    // unless asked for.
    const int secondRow = 4 + height + height / 2;
    QTest::mousePress(m_area->viewport(), Qt::LeftButton, {}, QPoint(2, 4 + height / 2));
    QTest::mouseMove(m_area->viewport(), QPoint(gutter + 4, secondRow));
    QTest::mouseRelease(m_area->viewport(), Qt::LeftButton, {}, QPoint(gutter + 4, secondRow));
    const qint64 wrapped = m_area->selection().second;
    QCOMPARE(m_area->selection().first, 0);
    QVERIFY(wrapped > 0 && wrapped < full.size());
    m_area->selectAll();
    m_area->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(full + "\nshort\n"));
    m_area->copyWithTimes();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             "+00:01:02.345 " + QString::fromLatin1(full) + "\n+00:01:02.400 short\n");

    // Hidden again, the area is as it was.
    m_area->selectAndShow(0, 0);
    m_area->setTimesShown(false);
    QCOMPARE(m_area->byteRect(shortLine).top(), shortTopWithout);
    QCOMPARE(paintedAfresh(*m_area->viewport()), without);
}

void SessionTextAreaTest::timesAreReadableOnTheirGround_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark") << QColor(0x1e, 0x1e, 0x1e) << QColor(0xdd, 0xdd, 0xdd);
    QTest::newRow("grey on grey") << QColor(0x60, 0x60, 0x60) << QColor(0xff, 0xff, 0xff);
}

void SessionTextAreaTest::timesAreReadableOnTheirGround() {
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](qreal channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const qreal ink = luminance(PaperColours::timesInk(palette));
    const qreal ground = luminance(PaperColours::timesGround(palette));
    const qreal contrast = (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05);
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    // Set back from the text, and on a ground of its own.
    QVERIFY(PaperColours::timesInk(palette) != text);
    QVERIFY(PaperColours::timesGround(palette) != base);
}

QTEST_MAIN(SessionTextAreaTest)
#include "tst_sessiontextarea.moc"
