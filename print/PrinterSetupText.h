#pragma once

#include <QString>

class QPrinter;

// QPrinter has no text form of its page setup, so this is ours: "key=value"
// pairs separated by semicolons, sizes in points. For example
// "pageSize=A4;pageWidth=595.276;pageHeight=841.89;orientation=Landscape;
// marginLeft=28.3465;marginTop=28.3465;marginRight=28.3465;marginBottom=28.3465".
namespace PrinterSetupText {

QString settings(const QPrinter &printer);
// Unknown keys and unreadable values are ignored; what is missing stays as it was.
void apply(QPrinter &printer, const QString &settings);

} // namespace PrinterSetupText
