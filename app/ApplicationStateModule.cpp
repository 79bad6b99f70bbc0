#include "app/ApplicationStateModule.h"

namespace ApplicationStateModule {

QStringList debugLogStrings{QString()};
std::shared_ptr<QPrinter> myPrinterSetup;
QString printerSetupSettings;

} // namespace ApplicationStateModule
