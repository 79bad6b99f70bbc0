/*
 * Checks that, inside a GuardedApplication, an exception thrown out of an event handler is logged
 * and swallowed, and that later events still run. main builds the GuardedApplication itself
 * instead of using a test macro, so the test's events pass through it.
 */
#include "app/GuardedApplication.h"

#include <QLoggingCategory>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

class ThrowingObject : public QObject {
public:
    int eventsSeen = 0;

protected:
    bool event(QEvent *event) override {
        if (event->type() == QEvent::User) {
            ++eventsSeen;
            throw std::runtime_error("a handler failed");
        }
        return QObject::event(event);
    }
};

} // namespace

// An error that no handler catches ends neither the process nor the event loop.
class GuardedApplicationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Turns on info output for this category; otherwise the expected report might never be
        // printed, and ignoreMessage would then fail the test.
        QLoggingCategory::setFilterRules(QStringLiteral("talmoren.diagnostics.info=true"));
    }

    void uncaughtErrorIsReportedAndTheLoopGoesOn() {
        ThrowingObject object;
        QTest::ignoreMessage(QtInfoMsg, "Sorry, but an unhandled error occurred and was ignored.");
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        bool laterEventRan = false;
        // Queued after the throwing event, so its running proves the loop survived. eventsSeen of
        // 1 shows the event was delivered exactly once.
        QTimer::singleShot(0, &object, [&laterEventRan] { laterEventRan = true; });
        QTRY_VERIFY(laterEventRan);
        QCOMPARE(object.eventsSeen, 1);
    }
};

int main(int argc, char *argv[]) {
    GuardedApplication application(argc, argv);
    GuardedApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guardedapplication.moc"
