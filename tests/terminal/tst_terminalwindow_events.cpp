#include "TerminalWindowFixture.h"

#include "core/session/SessionSearch.h"
#include "ui/FindBar.h"
#include "ui/SessionTextArea.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The window through exact orders of events (the user's, the device's, the port's, the clock's)
// on the fake serial service and the manual clock.
class TerminalWindowEventsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clearingTheSessionEndsASearchUnderWay();

private:
    void openSession();

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
};

void TerminalWindowEventsTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyS0"));
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

void TerminalWindowEventsTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

void TerminalWindowEventsTest::openSession() {
    m_fixture->simulateDevice(115200);
    m_window = m_fixture->makeWindow();
    m_window->show();
    m_window->ContinueButton->click();
    m_fixture->clock.advanceMs(100);
    if (m_window->currentPage() != TerminalWindow::kSessionPage)
        QTest::qFail("the session did not open", __FILE__, __LINE__);
    m_fixture->serial.onWrite = nullptr;
}

void TerminalWindowEventsTest::clearingTheSessionEndsASearchUnderWay() {
    openSession();
    FindBar *bar = m_window->SessionFindBar;
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Long enough that the search takes several turns of the event loop.
    connection->receive(QByteArray(3 * SessionSearch::kStepBytes, 'x') + "needle\r\n");
    bar->showBar();
    bar->FindField->setText(QStringLiteral("needle"));

    // Clear All Text before the search has had a turn, and again after its first piece.
    for (int turns = 0; turns < 2; ++turns) {
        QTest::keyClick(bar->FindField, Qt::Key_Return);
        QCOMPARE(bar->status(), QStringLiteral("Searching..."));
        for (int turn = 0; turn < turns; ++turn)
            QCoreApplication::processEvents();
        m_window->ClearLogButton->click();
        QCOMPARE(bar->status(), QString());
        // Long past the time its pieces needed: nothing answers late.
        QTest::qWait(200);
        QCOMPARE(bar->status(), QString());
        QCOMPARE(m_window->SessionLogTextArea->selection().first,
                 m_window->SessionLogTextArea->selection().second);
        connection->receive(QByteArray(3 * SessionSearch::kStepBytes, 'x') + "needle\r\n");
    }

    // Closing the bar during a search takes its status back too.
    QTest::keyClick(bar->FindField, Qt::Key_Return);
    QTest::keyClick(bar->FindField, Qt::Key_Escape);
    QCOMPARE(bar->status(), QString());

    // The next search runs as ever.
    bar->showBar();
    QTest::keyClick(bar->FindField, Qt::Key_Return);
    QTRY_COMPARE(m_window->SessionLogTextArea->selectedText(), QStringLiteral("needle"));
    QCOMPARE(bar->status(), QString());
}

QTEST_MAIN(TerminalWindowEventsTest)
#include "tst_terminalwindow_events.moc"
