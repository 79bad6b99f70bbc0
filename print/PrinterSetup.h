#pragma once

#include <QString>

#include <memory>

class QPrinter;

// The printer setup that every window shares: one printer, made by the first page setup or
// print, and the page-setup text last confirmed. The application holds one and hands it to its
// windows.
class PrinterSetup {
public:
    PrinterSetup();
    ~PrinterSetup();

    PrinterSetup(const PrinterSetup &) = delete;
    PrinterSetup &operator=(const PrinterSetup &) = delete;

    // The shared printer, made on first use.
    QPrinter &printer();
    // Null until the first page setup or print.
    QPrinter *myPrinterSetup() const { return m_printer.get(); }

    QString printerSetupSettings;

private:
    std::unique_ptr<QPrinter> m_printer;
};
