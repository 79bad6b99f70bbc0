#pragma once

#include "FakeSerialService.h"
#include "ManualClock.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "ScriptedKeyboardState.h"
#include "core/Services.h"
#include "core/prefs/Preferences.h"
#include "core/serial/BaudRateTable.h"

#include <QPointer>
#include <QTemporaryDir>

// Scripted services on the manual clock and the fake serial service, with a preferences record
// at its defaults. Nothing reaches a real port, a real dialog or a widget.
struct ScriptedServicesFixture {
    // The names the application gives its files.
    static KeptFileNames keptFileNames() {
        return {QStringLiteral("TALMOREN TERMINAL"),
                QStringLiteral("TALMOREN TERMINAL Preferences.txt"),
                QStringLiteral("TALMOREN TERMINAL Command History.txt"),
                QStringLiteral("TALMOREN TERMINAL Network Ports.txt")};
    }

    ScriptedServicesFixture() {
        preferences.loadDefaultPreferences(false);
        services = {&dialogs, &fileDialogs, &clock, &keyboard, &serial, nullptr, &preferences};
    }

    // A device that answers a carriage return with reply, after replyDelayMs,
    // while the connection runs at rate.
    void simulateDevice(qint64 rate, const QByteArray &reply = "\r\nNV40>", int replyDelayMs = 30) {
        serial.onWrite = [this, rate, reply, replyDelayMs](FakeSerialConnection &connection,
                                                           const QByteArray &bytes) {
            if (bytes != "\r" || connection.baud() != BaudRateTable::codeForRate(rate))
                return;
            QPointer<FakeSerialConnection> target(&connection);
            clock.callLater(replyDelayMs, nullptr, [target, reply] {
                if (target && target->isOpen())
                    target->receive(reply);
            });
        };
    }

    ScriptedDialogs dialogs;
    ScriptedFileDialogs fileDialogs;
    ManualClock clock;
    ScriptedKeyboardState keyboard;
    FakeSerialService serial;
    // What windows keep between runs (the command history) stays in the test's own folder.
    QTemporaryDir preferencesFolder;
    Preferences preferences{keptFileNames(), &dialogs, &keyboard, preferencesFolder.path()};
    Services services;
};
