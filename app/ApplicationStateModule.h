#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QPrinter;

namespace ApplicationStateModule {

// Index 0 holds an empty placeholder.
extern QStringList debugLogStrings;
// One printer setup for every window, made by the first page setup or print.
extern std::shared_ptr<QPrinter> myPrinterSetup;
extern QString printerSetupSettings;

} // namespace ApplicationStateModule
