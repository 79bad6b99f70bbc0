/*
 * Checks the accessibility side of the session text area and the announcer of arriving text. The
 * area's accessible text interface works in characters of `displayText()`, while the area and
 * buffer work in bytes. The tests check text, selection, caret, boundaries and screen boxes across
 * that mapping. `AnnouncedArea` joins a manual clock, a buffer, an area and an announcer. The
 * announcer's listener appends each insert event to a file-wide list, and `init` resets that list
 * and the listening flag before every test.
 */
#include "core/session/SessionBuffer.h"
#include "support/ManualClock.h"
#include "ui/SessionAnnouncer.h"
#include "ui/SessionTextArea.h"

#include <QAccessible>
#include <QTest>

class SessionTextAccessibleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void givesTheTextAsShown();
    void selectionAndCaretAreCharacters();
    void boundaries_data();
    void boundaries();
    void placesOnScreen();
    void announcesArrivingTextAtMostOnceASecond();
    void announcesTheNewestLinesOfAFlood();
    void saysNothingWhileNoReaderListens();

private:
    // Null when the area has no accessible interface, or that interface has no text interface.
    QAccessibleTextInterface *textOf(SessionTextArea &area) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&area);
        return accessible ? accessible->textInterface() : nullptr;
    }
};

namespace {

// `position` is the character offset in the shown text where the announced insertion starts.
struct Announcement {
    int position;
    QString text;
};
QList<Announcement> announcements;
// Offscreen, Qt has no accessibility bridge and never listens: the tests do.
bool listening = true;

// The first callable tells the announcer whether a reader listens; the second receives each event.
// A failed `QCOMPARE` here returns from the lambda, so an event of another type is never recorded.
SessionAnnouncer::Listener testListener() {
    return {[] { return listening; },
            [](QAccessibleEvent &event) {
                QCOMPARE(event.type(), QAccessible::TextInserted);
                // The cast is only reached once the type is known to be `TextInserted`.
                const auto &inserted = static_cast<QAccessibleTextInsertEvent &>(event);
                announcements.append({inserted.changePosition(), inserted.textInserted()});
            }};
}

// "é" and "😀" take more bytes than characters, and "😀" two UTF-16 units: byte and character
// positions part after them.
const QByteArray kSession = "caf\xC3\xA9 ok\r\n"
                            "NV40> get \xF0\x9F\x98\x80 value\r\n"
                            "last line. Second sentence";

// An area whose arriving text is announced to the test, on a clock the test moves.
struct AnnouncedArea {
    AnnouncedArea() { area.setBuffer(buffer); }
    // The announcer is told only after the buffer holds the bytes and the area has shown them.
    void arrive(const QByteArray &bytes) {
        buffer.append(bytes);
        area.showAppended();
        announcer.textAppended();
    }

    ManualClock clock;
    SessionBuffer buffer;
    SessionTextArea area;
    // Declared last, so the clock and the area it is given are constructed before it and destroyed
    // after it.
    SessionAnnouncer announcer{area, clock, testListener()};
};

} // namespace

// The list and the flag are shared by all tests, so each test starts with no announcements and a
// listening reader.
void SessionTextAccessibleTest::init() {
    announcements.clear();
    listening = true;
}

void SessionTextAccessibleTest::givesTheTextAsShown() {
    SessionBuffer buffer;
    SessionTextArea area;
    area.setBuffer(buffer);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&area);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Terminal);
    QVERIFY(accessible->state().readOnly);
    QAccessibleTextInterface *text = textOf(area);
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 0);

    buffer.append(kSession);
    area.showAppended();
    // Counts differ from bytes. For example, "café ok\r\n" is 10 bytes but shows as the 8
    // characters "café ok\n".
    const QString shown = buffer.displayText();
    QCOMPARE(text->characterCount(), shown.size());
    QCOMPARE(text->text(0, text->characterCount()), shown);
    // `text(start, end)` excludes `end`, so 10 to 15 is five characters.
    QCOMPARE(text->text(10, 15), shown.mid(10, 5));

    buffer.clear();
    area.showCleared();
    buffer.append("again");
    area.showAppended();
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("again"));
}

void SessionTextAccessibleTest::selectionAndCaretAreCharacters() {
    SessionBuffer buffer;
    buffer.append(kSession);
    SessionTextArea area;
    area.setBuffer(buffer);
    QAccessibleTextInterface *text = textOf(area);
    const QString shown = buffer.displayText();

    QCOMPARE(text->selectionCount(), 0);
    // With nothing selected, the caret sits after the last character.
    QCOMPARE(text->cursorPosition(), shown.size());

    // The bytes of "😀 value" are selected; the reader is told the characters.
    const qint64 from = kSession.indexOf("\xF0");
    // Byte offsets: from the emoji's first byte up to the CR LF before "last". Read back as
    // characters, that is "😀 value", which is 8 UTF-16 units because the emoji takes two.
    area.selectAndShow(from, kSession.indexOf("\r\nlast"));
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(shown.mid(start, end - start), QStringLiteral("\U0001F600 value"));
    QCOMPARE(text->selectionCount(), 1);
    QCOMPARE(text->cursorPosition(), end);

    // And what the reader selects is the bytes of the characters it names.
    const int ok = int(shown.indexOf(QStringLiteral("ok")));
    // Character offsets. "ok" starts at character 5 but at byte 6, because "é" takes two bytes,
    // and the area must report the byte pair.
    text->setSelection(0, ok, ok + 2);
    QCOMPARE(area.selectedText(), QStringLiteral("ok"));
    QCOMPARE(area.selection(), std::make_pair(kSession.indexOf("ok"), kSession.indexOf("ok") + 2));

    // Moving the caret drops the selection and puts the area's caret at the byte where "last"
    // starts.
    text->setCursorPosition(int(shown.indexOf(QStringLiteral("last"))));
    QCOMPARE(text->selectionCount(), 0);
    QCOMPARE(area.selection().first, kSession.indexOf("last"));
}

void SessionTextAccessibleTest::boundaries_data() {
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("expectedAt");
    QTest::addColumn<QString>("expectedBefore");
    QTest::addColumn<QString>("expectedAfter");

    // "get" lies in the second line. The line before it and the line after it come back whole,
    // each with its line break as "\n".
    QTest::newRow("line") << int(QAccessible::LineBoundary) << QStringLiteral("get")
                          << QStringLiteral("NV40> get \U0001F600 value\n")
                          << QStringLiteral("caf\u00E9 ok\n")
                          << QStringLiteral("last line. Second sentence");
    QTest::newRow("word") << int(QAccessible::WordBoundary) << QStringLiteral("value")
                          << QStringLiteral("value") << QStringLiteral(" ") << QStringLiteral("\n");
    // "Second" is in the last sentence, so there is no text after it.
    QTest::newRow("sentence") << int(QAccessible::SentenceBoundary) << QStringLiteral("Second")
                              << QStringLiteral("Second sentence") << QStringLiteral("last line. ")
                              << QString();
    // At the emoji, one character spans both of its UTF-16 units; the spaces on either side are
    // the characters before and after.
    QTest::newRow("character beyond the basic plane")
        << int(QAccessible::CharBoundary) << QStringLiteral("\U0001F600")
        << QStringLiteral("\U0001F600") << QStringLiteral(" ") << QStringLiteral(" ");
}

void SessionTextAccessibleTest::boundaries() {
    QFETCH(int, boundary);
    QFETCH(QString, at);
    QFETCH(QString, expectedAt);
    QFETCH(QString, expectedBefore);
    QFETCH(QString, expectedAfter);
    SessionBuffer buffer;
    buffer.append(kSession);
    SessionTextArea area;
    area.setBuffer(buffer);
    QAccessibleTextInterface *text = textOf(area);
    const auto type = QAccessible::TextBoundaryType(boundary);
    const int offset = int(buffer.displayText().indexOf(at));
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(offset, type, &start, &end), expectedAt);
    // The range that `textAtOffset` reports names the same text when read back with `text()`.
    QCOMPARE(text->text(start, end), expectedAt);
    QCOMPARE(text->textBeforeOffset(offset, type, &start, &end), expectedBefore);
    QCOMPARE(text->textAfterOffset(offset, type, &start, &end), expectedAfter);
    // Where nothing follows, the start offset is reported as -1.
    if (expectedAfter.isEmpty())
        QCOMPARE(start, -1);
}

void SessionTextAccessibleTest::placesOnScreen() {
    SessionBuffer buffer;
    buffer.append(kSession);
    SessionTextArea area;
    area.setBuffer(buffer);
    area.resize(400, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QAccessibleTextInterface *text = textOf(area);
    const QString shown = buffer.displayText();
    // Each character's box leads back to it, and boxes go right along a line and down the lines.
    QRect previous;
    for (const QString &word :
         {QStringLiteral("caf"), QStringLiteral("ok"), QStringLiteral("\U0001F600"),
          QStringLiteral("value"), QStringLiteral("Second")}) {
        const int offset = int(shown.indexOf(word));
        const QRect rect = text->characterRect(offset);
        QVERIFY2(rect.isValid(), qPrintable(word));
        // A point a quarter of the box left of its centre still falls inside the box, and must map
        // back to the same character.
        QCOMPARE(text->offsetAtPoint(rect.center() - QPoint(rect.width() / 4, 0)), offset);
        // The words go forward in the text, so each box is either on a lower line or further right
        // on the same one. The first box is compared with an empty rectangle.
        QVERIFY(rect.top() > previous.top() || rect.left() > previous.left());
        previous = rect;
    }
    // A point above and left of the area belongs to no character.
    QCOMPARE(text->offsetAtPoint(area.mapToGlobal(QPoint(-50, -50))), -1);
}

void SessionTextAccessibleTest::announcesArrivingTextAtMostOnceASecond() {
    AnnouncedArea announced;

    announced.arrive("first\r\n");
    QCOMPARE(announcements.size(), 1);
    QCOMPARE(announcements.at(0).position, 0);
    QCOMPARE(announcements.at(0).text, QStringLiteral("first\n"));

    // Timeline: "first" was told at once at 0 ms. Arrivals at 200 and 500 ms wait; at
    // `kIntervalMs` - 1 still nothing, at `kIntervalMs` both go out as one insertion. It starts at
    // character 6, just after "first\n".
    announced.clock.advanceMs(200);
    announced.arrive("caf\xC3\xA9\r\n");
    announced.clock.advanceMs(300);
    announced.arrive("third");
    QCOMPARE(announcements.size(), 1);
    announced.clock.advanceMs(SessionAnnouncer::kIntervalMs - 501);
    QCOMPARE(announcements.size(), 1);
    announced.clock.advanceMs(1);
    QCOMPARE(announcements.size(), 2);
    QCOMPARE(announcements.at(1).position, 6);
    QCOMPARE(announcements.at(1).text, QStringLiteral("caf\u00E9\nthird"));

    // Blank text is not worth a word; a quiet second later the next line is told at once.
    announced.clock.advanceMs(SessionAnnouncer::kIntervalMs);
    // A line break alone is not told. After a quiet interval, "NV40>" is told at once.
    announced.arrive("\r\n");
    QCOMPARE(announcements.size(), 2);
    announced.arrive("NV40>");
    QCOMPARE(announcements.size(), 3);
    QCOMPARE(announcements.at(2).text, QStringLiteral("NV40>"));

    // After a clear, positions start again at the top.
    announced.buffer.clear();
    announced.area.showCleared();
    // Once the announcer is told of the clear, the next announcement starts at character 0.
    announced.announcer.textCleared();
    announced.clock.advanceMs(SessionAnnouncer::kIntervalMs);
    announced.arrive("fresh");
    QCOMPARE(announcements.size(), 4);
    QCOMPARE(announcements.at(3).position, 0);
    QCOMPARE(announcements.at(3).text, QStringLiteral("fresh"));
}

void SessionTextAccessibleTest::announcesTheNewestLinesOfAFlood() {
    AnnouncedArea announced;
    QByteArray flood;
    for (int line = 0; line < 5000; ++line)
        flood += "reading " + QByteArray::number(line) + "\r\n";
    // One batch of 5000 lines is told as a single announcement, capped at `kMostBytes`. It keeps
    // the newest lines and starts at the beginning of a line.
    announced.arrive(flood);

    QCOMPARE(announcements.size(), 1);
    const Announcement &told = announcements.at(0);
    QVERIFY(told.text.size() <= SessionAnnouncer::kMostBytes);
    QVERIFY(told.text.startsWith(QStringLiteral("reading ")));
    QVERIFY(told.text.endsWith(QStringLiteral("reading 4999\n")));
    // What is told is exactly the tail of the shown text from the reported position.
    QCOMPARE(announced.buffer.displayText().mid(told.position), told.text);
}

void SessionTextAccessibleTest::saysNothingWhileNoReaderListens() {
    AnnouncedArea announced;
    listening = false;
    // With no reader listening, the arrival is dropped rather than held: once a reader listens,
    // only "heard" is told.
    announced.arrive("unheard\r\n");
    announced.clock.advanceMs(SessionAnnouncer::kIntervalMs);
    QVERIFY(announcements.isEmpty());

    // A reader that starts later hears what arrives from then on, not a backlog.
    listening = true;
    announced.arrive("heard");
    QCOMPARE(announcements.size(), 1);
    QCOMPARE(announcements.at(0).text, QStringLiteral("heard"));
}

QTEST_MAIN(SessionTextAccessibleTest)
#include "tst_sessiontextaccessible.moc"
