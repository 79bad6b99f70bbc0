/*
 * Starts the built program with an offscreen platform and a private home folder, sends it a
 * termination signal, and checks that it exits normally and rewrites its preferences file. The
 * file is seeded beforehand with a hand-written first line and a baud rate; after the signal, the
 * first line must be replaced and the baud rate kept. ReadWatch uses inotify to wait until the
 * program has read that file, so the signal is sent only after start-up has reached that point.
 */
#include "TestFiles.h"

#include "core/prefs/SendPacing.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Twenty seconds, used for starting, for the read and for the exit.
constexpr int kTimeout = 20000;
const QString kPreferencesName = QStringLiteral("TALMOREN TERMINAL Preferences.txt");

// Waits until some process has read a file in the folder and closed it again.
class ReadWatch {
public:
    // Watches the folder only for files closed after being read. If inotify_init1 fails, the
    // descriptor stays negative, which isValid reports.
    explicit ReadWatch(const QString &folder) {
        m_descriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_descriptor >= 0)
            ::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(),
                                IN_CLOSE_NOWRITE);
    }
    ~ReadWatch() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    bool isValid() const { return m_descriptor >= 0; }
    // Polls until the deadline and reads events in batches. Each record is an inotify_event header
    // followed by len bytes of name, so the next record starts at header size plus len. Returns
    // true at the first record naming the file and false on timeout; a poll that times out or
    // fails just checks the deadline again.
    bool wait(const QString &name, int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        // Aligned for inotify_event so that records can be read in place.
        alignas(inotify_event) char buffer[4096];
        while (!deadline.hasExpired()) {
            pollfd ready{m_descriptor, POLLIN, 0};
            if (::poll(&ready, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) <= 0)
                continue;
            const ssize_t got = ::read(m_descriptor, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && QFile::decodeName(event->name) == name)
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int m_descriptor = -1;
};

} // namespace

// A termination signal ends the program the way Quit ends it.
class QuitBySignalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theProgramQuitsAndSavesItsPreferences_data();
    void theProgramQuitsAndSavesItsPreferences();
};

void QuitBySignalTest::theProgramQuitsAndSavesItsPreferences_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM: kill") << SIGTERM;
    QTest::newRow("SIGHUP: logout") << SIGHUP;
    QTest::newRow("SIGINT: Ctrl+C") << SIGINT;
}

void QuitBySignalTest::theProgramQuitsAndSavesItsPreferences() {
    QFETCH(int, signalNumber);
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(config) && QDir().mkpath(runtime));
    // Owner-only permissions, because Qt warns about an XDG_RUNTIME_DIR that others can access.
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner));
    const QString preferences = config + QLatin1Char('/') + kPreferencesName;
    QVERIFY(TestFiles::writeFile(preferences, "written by hand\nbaudRate = 19200\n"));
    ReadWatch watch(config);
    QVERIFY(watch.isValid());

    QProcess program;
    // Points home, config and runtime into the temporary folder, so the user's real files are
    // neither read nor written.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TALMOREN_TERMINAL_PATH), QStringList());
    QVERIFY(program.waitForStarted(kTimeout));
    // Read at start-up, in the same step that opens the window; the signal is taken up only
    // after that step.
    QVERIFY(watch.wait(kPreferencesName, kTimeout));

    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY(program.waitForFinished(kTimeout));
    // A normal exit with code 0 means the program handled the signal and quit by itself, rather
    // than being ended by the signal.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QList<QByteArray> lines = TestFiles::contentOf(preferences).split('\n');
    // The three lines of every file, the arrival times' settings, the pacing settings and
    // nothing after the last line end.
    QCOMPARE(lines.size(), 7 + SendPacing::preferenceProperties().size());
    // The hand-written first line has been replaced, so the file was rewritten, and the baud rate
    // read at start-up was kept.
    QVERIFY(lines.at(0).startsWith("TALMOREN TERMINAL 1.2.0: "));
    QVERIFY(lines.at(1).startsWith("SerialDeviceName = "));
    QCOMPARE(lines.at(2), QByteArray("baudRate = 19200"));
}

QTEST_GUILESS_MAIN(QuitBySignalTest)
#include "tst_quitbysignal.moc"
