#pragma once

#include <QByteArray>
#include <QTest>

// A scripted double that still holds answers when the test ends fails that test: the test
// expected a dialog that never came, or queued an answer it did not need. Called by the
// doubles' destructors, which run inside the test (a local) or its cleanup (a fixture); a
// double that outlives its test is checked from the cleanup by hand. A test that has failed
// already is not told again.
inline void failOnUnusedAnswers(qsizetype unused, const char *dialog) {
    if (unused == 0 || !QTest::currentTestFunction() || QTest::currentTestFailed())
        return;
    const QByteArray what =
        QByteArray::number(unused) + " answer(s) for the " + dialog + " queued and never asked for";
    QTest::qFail(what.constData(), __FILE__, __LINE__);
}
