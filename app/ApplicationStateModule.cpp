#include "app/ApplicationStateModule.h"

namespace ApplicationStateModule {

qint64 numberOfTerminalWindows = 0;
QStringList debugLogStrings{QString()};
std::shared_ptr<QPrinter> myPrinterSetup;
QString printerSetupSettings;

} // namespace ApplicationStateModule
