#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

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
    void clearEmptiesTheArea();
    void isBlank_data();
    void isBlank();
    void scrollsToTheEndOnEveryAppend();
    void scrollBarIsRepaintedAfterAFlood();
    void wrapsLongLinesAtTheWidth();
    void wrappedRowsNeverSplitACharacter();
    void mouseSelectsAndShiftClickExtends();
    void paintsTheEndOfALongLine();
    void tabKey_data();
    void tabKey();

private:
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

} // namespace

void SessionTextAreaTest::init() {
    m_area = std::make_unique<SessionTextArea>();
    m_area->resize(400, 300);
    QGuiApplication::clipboard()->clear();
}

void SessionTextAreaTest::keepsEveryByteExactly() {
    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    for (qsizetype at = 0; at < all.size(); at += 5)
        m_area->appendBytes(all.mid(at, 5));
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
        m_area->appendBytes(bytes);
    QCOMPARE(m_area->displayText(), shown);
    QCOMPARE(m_area->bytes(), appends.join());
}

void SessionTextAreaTest::selectAllAndCopyGiveTheShownText() {
    m_area->appendBytes("one\r\ntwo\rthree\nfour\x01 <b>");
    QVERIFY(!m_area->hasSelection());
    m_area->selectAll();
    QVERIFY(m_area->hasSelection());
    m_area->copy();
    const QString expected = QStringLiteral("one\ntwo\nthree\nfour\u2401 <b>");
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QCOMPARE(m_area->selectedText(), expected);
}

void SessionTextAreaTest::keyboardSelectAllAndCopy() {
    m_area->appendBytes(lines(3));
    QTest::keySequence(m_area.get(), QKeySequence::SelectAll);
    QTest::keySequence(m_area.get(), QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 0\nline 1\nline 2\n"));
}

void SessionTextAreaTest::copyWithoutSelectionLeavesTheClipboard() {
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    m_area->appendBytes("text");
    m_area->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
}

void SessionTextAreaTest::clearEmptiesTheArea() {
    m_area->appendBytes(lines(500));
    m_area->selectAll();
    m_area->clear();
    QCOMPARE(m_area->bytes(), QByteArray());
    QCOMPARE(m_area->byteCount(), 0);
    QCOMPARE(m_area->displayText(), QString());
    QVERIFY(m_area->isBlank());
    QVERIFY(!m_area->hasSelection());
    QCOMPARE(m_area->verticalScrollBar()->maximum(), 0);

    m_area->appendBytes("again");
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
    m_area->appendBytes(bytes);
    QCOMPARE(m_area->isBlank(), blank);
}

void SessionTextAreaTest::scrollsToTheEndOnEveryAppend() {
    QScrollBar *bar = m_area->verticalScrollBar();
    m_area->appendBytes(lines(200));
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(0);
    const int before = bar->maximum();
    m_area->appendBytes("one more line\r\n");
    QCOMPARE(bar->maximum(), before + 1);
    QCOMPARE(bar->value(), bar->maximum());

    // A batch that brings nothing still scrolls to the end.
    bar->setValue(0);
    m_area->appendBytes(QByteArray());
    QCOMPARE(bar->value(), bar->maximum());
}

void SessionTextAreaTest::scrollBarIsRepaintedAfterAFlood() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    for (int piece = 0; piece < 50; ++piece)
        m_area->appendBytes(lines(20));
    QScrollBar *bar = m_area->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QTRY_VERIFY(bar->updatesEnabled());
}

void SessionTextAreaTest::wrapsLongLinesAtTheWidth() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    QVERIFY(!m_area->horizontalScrollBar()->isVisible());
    const int length = 5000;
    m_area->appendBytes(QByteArray(length, 'x'));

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
    m_area->appendBytes(text);
    m_area->verticalScrollBar()->setValue(0);
    const int rows = m_area->viewport()->height() / rowHeight(*m_area) - 1;
    QString collected;
    for (int row = 0; row < rows; ++row) {
        const int y = 4 + row * rowHeight(*m_area) + rowHeight(*m_area) / 2;
        QTest::mousePress(m_area->viewport(), Qt::LeftButton, {}, QPoint(0, y));
        QTest::mouseRelease(m_area->viewport(), Qt::LeftButton, {},
                            QPoint(m_area->viewport()->width() - 1, y));
        const QString rowText = m_area->selectedText();
        QVERIFY(!rowText.isEmpty());
        QVERIFY2(!rowText.contains(QChar(0xFFFD)), qPrintable(rowText));
        collected += rowText;
    }
    QVERIFY(QString::fromUtf8(text).startsWith(collected));
}

void SessionTextAreaTest::mouseSelectsAndShiftClickExtends() {
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    m_area->appendBytes("hello world\r\nsecond line\r\nthird");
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
    m_area->appendBytes(QByteArray(1 << 20, '#'));
    QCOMPARE(m_area->verticalScrollBar()->value(), m_area->verticalScrollBar()->maximum());
    const QImage image = m_area->viewport()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    QVERIFY2(dark > 100, qPrintable(QString::number(dark)));
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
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

QTEST_MAIN(SessionTextAreaTest)
#include "tst_sessiontextarea.moc"
