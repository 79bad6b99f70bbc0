/*
 * The log starts with one entry, so the first message appended lands at index 1.
 */
#include "app/ApplicationStateModule.h"

namespace ApplicationStateModule {

QStringList debugLogStrings{QString()};

} // namespace ApplicationStateModule
