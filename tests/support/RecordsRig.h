#pragma once

#include "ManualClock.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "core/Services.h"
#include "core/records/LogBlocks.h"
#include "core/records/SessionExporter.h"
#include "core/records/SessionLogger.h"

#include <QByteArray>
#include <QString>

// One window's records: its live log and its export, on scripted dialogs and the manual clock,
// over a session that is a plain byte array.
struct RecordsRig {
    // The blocks a start and a stop write at the clock's moment.
    QByteArray start() const { return LogBlocks::startBlock(clock.currentDateTime()); }
    QByteArray stop() const { return LogBlocks::stopBlock(clock.currentDateTime()); }

    // A batch received the way the window takes it: shown first, then logged.
    void receive(const QByteArray &batch) {
        session += batch;
        logger.logReceivedSessionText(batch);
    }
    // Starts logging into logPath (recording only new content when the session has any), or
    // stops it.
    void toggleLogging(const QString &logPath) {
        if (!logger.isLogging())
            fileDialogs.queueSaveAnswer(logPath);
        if (!logger.isLogging() && !session.trimmed().isEmpty())
            dialogs.queueAnswer(DialogButton::Action);
        logger.toggleLogging();
    }

    ScriptedDialogs dialogs;
    ScriptedFileDialogs fileDialogs;
    ManualClock clock;
    Services services{&dialogs, &fileDialogs, &clock};
    QString title = QStringLiteral("TALMOREN TERMINAL: ttyUSB0 Session");
    QByteArray session;
    SessionLogger logger{services, [this] { return title; }, [this] { return session; },
                         [this] { return session.trimmed().isEmpty(); }};
    SessionExporter exporter{services, logger, [this] { return title; },
                             [this] {
                                 return ByteSnapshot{{session}, {}};
                             },
                             [this] { return session.trimmed().isEmpty(); }};
};
