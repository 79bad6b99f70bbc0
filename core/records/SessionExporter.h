#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class Dialogs;
class FileDialogs;
class SessionLogger;
struct Services;
struct Services;

// Saves the whole session text to a file in one go, and asks before a window
// closes with session text that no file holds.
class SessionExporter {
public:
    // Uses the services' dialogs and file dialogs; reads the logging state of logger.
    SessionExporter(const Services &services, const SessionLogger &logger,
                    std::function<QString()> windowTitle, std::function<QByteArray()> sessionBytes,
                    std::function<bool()> sessionIsBlank);

    // True when a file was chosen and written; false when the save dialog was
    // cancelled or the write failed (the user has been told why).
    bool exportTerminalLog();
    // The action of the Export Session Log menu item; never marks it handled.
    bool _FileExportTerminalLog_Action();
    // True keeps the window open. A close of the window alone and a close
    // caused by quitting are treated the same.
    bool Event_CancelClosing(bool appQuitting);

private:
    enum class Outcome { Written, Cancelled, Failed };

    Outcome runExport(const QString &failureSituation, const char *diagnostic);

    Dialogs &m_dialogs;
    FileDialogs &m_fileDialogs;
    const SessionLogger &m_logger;
    std::function<QString()> m_windowTitle;
    std::function<QByteArray()> m_sessionBytes;
    std::function<bool()> m_sessionIsBlank;
};
