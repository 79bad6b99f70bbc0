#pragma once

#include "core/records/PrintPagination.h"

#include <QFont>
#include <QString>

#include <functional>

class Dialogs;
class PrintDialogs;
class PrinterSetup;
class QPageLayout;
class QPagedPaintDevice;
class QPrinter;
struct Services;

// Page setup and printing of one window's session text. Every window shares
// the services' printer setup and its saved page-setup text.
class SessionPrinter {
public:
    // The text column and the most that one page holds, in points; a page
    // whose printable height is less holds that much.
    static constexpr qreal kColumnWidth = 540;
    static constexpr qreal kBlockHeight = 720;

    // displayedText gives the session text as shown; font is the session area's.
    // Uses the services' dialogs and print dialogs, and the printer setup the windows share.
    SessionPrinter(const Services &services, PrinterSetup &printerSetup,
                   std::function<QString()> displayedText, const QFont &font);

    // Never marks the command handled.
    bool _FilePageSetup_Action();
    // True after printing and after a cancelled print dialog; false after a failure.
    bool _FilePrint_Action();

private:
    // Prints the pages that the print dialog chose; false after a failure,
    // which has been told.
    bool print(QPrinter &printer);
    bool paint(QPagedPaintDevice &device, const QPageLayout &pageLayout,
               const PrintPagination::JobOptions &options);
    // An empty path: the failure was the printer's, not a file's.
    void reportPrintFailure(const QString &path, const QString &reason);

    Dialogs &m_dialogs;
    PrintDialogs &m_printDialogs;
    PrinterSetup &m_printerSetup;
    std::function<QString()> m_displayedText;
    QFont m_font;
};
