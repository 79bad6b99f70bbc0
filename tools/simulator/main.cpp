// talmoren-simulator: a simulated NV30, NV40 or VEK2 on a pseudo-terminal, for trying the
// terminal and for end-to-end tests without hardware.
//
// It prints, one per line, "pty <path>", "link <path>" and "ready" once the device can be
// opened, and "vanished" when it has gone. Control lines on standard input (kControlLines) are
// each answered by one line: "ok <command>", "speed <n>", "pending <n>" or "error <text>".

#include "Simulator.h"
#include "core/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

namespace {

// What --help shows after the description; the manual page lists the same.
const char *const kControlLines = R"(
While it runs, each line of standard input is a control command:
  speed                      the line speed the port side has set
  pending                    bytes sent and not yet read on the port side
  send <text>                sends the text at once, whatever the speed
                             (\r \n \t \\ \xHH)
  flood <bytes>              sends that many bytes of numbered text lines at full
                             speed
  lines <count> <interval-ms>
                             sends that many numbered lines, one each interval
  silent | speak             stops or resumes answering (what is heard is still
                             recorded)
  wrong-speed noise|silent   what it sends at any other rate
  vanish                     closes the device side like an unplugged adapter
  vanish <ms>                vanishes <ms> after the port side has read
                             everything sent
  hangup <ms>                vanishes <ms> after everything queued is written to
                             the pseudo-terminal, read or not
  return                     comes back after vanishing (new pty, same link)
  hold | release             stops or resumes reading the line, so what is
                             written queues up
  quit                       ends the simulator)";

// Every error in setup ends the program with status 2 and one line on standard error.
int fail(const QString &message) {
    std::fprintf(stderr, "talmoren-simulator: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talmoren-simulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALMOREN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated serial device on a pseudo-terminal. The application lists "
                       "it by its name after the system's ports.\n") +
        QString::fromLatin1(kControlLines));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("NV30 (prompt >), NV40 or VEK2."),
                                   QStringLiteral("model"), QStringLiteral("NV40"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("The only rate at which it understands."),
                                  QStringLiteral("rate"), QStringLiteral("9600"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("The port's name (default: \"Simulated "
                                                 "<model> <rate>\")."),
                                  QStringLiteral("name"));
    const QCommandLineOption linkDir(
        QStringLiteral("link-dir"),
        QStringLiteral("Where the link goes (default: talmoren-terminal/ports in the runtime "
                       "folder, where the application looks)."),
        QStringLiteral("folder"));
    const QCommandLineOption noLink(QStringLiteral("no-link"),
                                    QStringLiteral("Make no link; use the pty path."));
    const QCommandLineOption wrongSpeed(
        QStringLiteral("wrong-speed"),
        QStringLiteral("At any other rate: send noise, or stay silent."),
        QStringLiteral("noise|silent"), QStringLiteral("noise"));
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("Start without answering anything."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Append every byte heard to this file (not those "
                       "--line-time drops)."),
        QStringLiteral("file"));
    const QCommandLineOption vanishAfter(
        QStringLiteral("vanish-after-ms"),
        QStringLiteral("Vanish this long after start, like an unplugged adapter."),
        QStringLiteral("ms"));
    const QCommandLineOption returnAfter(
        QStringLiteral("return-after-ms"),
        QStringLiteral("Come back this long after vanishing (on a new pty, same link)."),
        QStringLiteral("ms"));
    const QCommandLineOption banner(
        QStringLiteral("banner"),
        QStringLiteral("Right after its first prompt, send this many bytes of numbered lines."),
        QStringLiteral("bytes"));
    const QCommandLineOption lineTime(
        QStringLiteral("line-time"),
        QStringLiteral("After each carriage return, work this long and drop every byte that "
                       "arrives meanwhile, as a device with a small buffer does."),
        QStringLiteral("ms"));
    const QCommandLineOption errorOn(
        QStringLiteral("error-on"),
        QStringLiteral("Answer lines that contain the text with \"ERR <n> <text>\" before the "
                       "prompt (n counts the commands heard)."),
        QStringLiteral("text"));
    const QCommandLineOption quitOnEof(QStringLiteral("quit-on-eof"),
                                       QStringLiteral("End when standard input ends."));
    parser.addOptions({model, baud, name, linkDir, noLink, wrongSpeed, silent, record, vanishAfter,
                       returnAfter, banner, lineTime, errorOn, quitOnEof});
    // Handles --help and --version and rejects unknown options, ending the program in those cases.
    parser.process(application);

    Simulator::Options options;
    if (!SimulatedDevice::modelFromName(parser.value(model), &options.model))
        return fail(QStringLiteral("unknown model: ") + parser.value(model));
    bool ok = false;
    // Text such as "abc", "0" or "-5" fails here; only a positive whole number is a rate.
    options.rate = parser.value(baud).toLongLong(&ok);
    if (!ok || options.rate <= 0)
        return fail(QStringLiteral("not a rate: ") + parser.value(baud));
    // Without --name, the help text's form is used, built from the model and the rate: "Simulated
    // <model> <rate>".
    options.name = parser.isSet(name) ? parser.value(name)
                                      : QStringLiteral("Simulated %1 %2")
                                            .arg(SimulatedDevice::modelName(options.model))
                                            .arg(options.rate);
    // The name becomes the link's file name inside linkFolder, so a '/' would turn it into a path.
    if (options.name.isEmpty() || options.name.contains(QLatin1Char('/')))
        return fail(QStringLiteral("a port name is not empty and holds no '/'"));
    // With --no-link, linkFolder stays empty, which Options reads as "make no link".
    if (!parser.isSet(noLink)) {
        if (parser.isSet(linkDir)) {
            options.linkFolder = parser.value(linkDir);
        } else {
            // The link goes where the application looks for ports, under the user's runtime
            // folder; with no such folder, the user must choose --link-dir or --no-link.
            const QString runtime =
                QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            if (runtime.isEmpty())
                return fail(QStringLiteral("no runtime folder; use --link-dir or --no-link"));
            options.linkFolder = runtime + QStringLiteral("/talmoren-terminal/ports");
        }
    }
    // When the option is not given, its value is the default "noise"; any other spelling is
    // refused.
    const QString wrongSpeedValue = parser.value(wrongSpeed);
    if (wrongSpeedValue != QLatin1String("noise") && wrongSpeedValue != QLatin1String("silent"))
        return fail(QStringLiteral("--wrong-speed is noise or silent"));
    options.silentAtWrongSpeed = wrongSpeedValue == QLatin1String("silent");
    options.silent = parser.isSet(silent);
    options.recordPath = parser.value(record);
    // Both timing options share one parse. An option that is not set keeps -1 in Options, which
    // means off.
    for (const auto &[option, target] :
         {std::pair{&vanishAfter, &options.vanishAfterMilliseconds},
          std::pair{&returnAfter, &options.returnAfterMilliseconds}}) {
        if (!parser.isSet(*option))
            continue;
        *target = parser.value(*option).toInt(&ok);
        // Negative values are refused, so -1 stays reserved for "not set".
        if (!ok || *target < 0)
            return fail(QStringLiteral("not a time in milliseconds: ") + parser.value(*option));
    }
    // With no --banner, bannerBytes stays 0, meaning no banner.
    if (parser.isSet(banner)) {
        options.bannerBytes = parser.value(banner).toLongLong(&ok);
        if (!ok || options.bannerBytes < 0)
            return fail(QStringLiteral("not a number of bytes: ") + parser.value(banner));
    }
    // Without --line-time, lineTimeMilliseconds stays 0, so the device takes every byte at once.
    if (parser.isSet(lineTime)) {
        options.lineTimeMilliseconds = parser.value(lineTime).toInt(&ok);
        if (!ok || options.lineTimeMilliseconds < 0)
            return fail(QStringLiteral("not a time in milliseconds: ") + parser.value(lineTime));
    }
    // Without --error-on this is empty, and no line gets an error reply.
    options.errorOn = parser.value(errorOn).toUtf8();
    options.quitAtEndOfInput = parser.isSet(quitOnEof);

    // Both objects live on main's stack. A termination signal only quits the event loop, so exec
    // returns and stop() below still removes the link.
    TerminationSignals terminationSignals;
    Simulator simulator(options);
    QObject::connect(&terminationSignals, &TerminationSignals::received, &application,
                     &QCoreApplication::quit);
    // Queued, so the quit runs from the event loop after the handler that asked for it returns.
    QObject::connect(&simulator, &Simulator::quitRequested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QString error;
    // If the pseudo-terminal or the link cannot be made, the message from start is printed and the
    // status is 2.
    if (!simulator.start(&error))
        return fail(error);
    const int status = application.exec();
    // Runs however exec ended (quit command, end of input, or a signal), so the link does not
    // outlive the process.
    simulator.stop();
    return status;
}
