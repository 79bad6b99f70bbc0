/*
 * Owns the shared printer, creating it in high resolution only when first asked for.
 */
#include "print/PrinterSetup.h"

#include <QPrinter>

PrinterSetup::PrinterSetup() = default;

PrinterSetup::~PrinterSetup() = default;

QPrinter &PrinterSetup::printer() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}
