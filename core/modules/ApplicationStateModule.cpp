#include "core/modules/ApplicationStateModule.h"

namespace ApplicationStateModule {

QStringList debugLogStrings{QString()};

} // namespace ApplicationStateModule
