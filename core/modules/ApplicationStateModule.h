#pragma once

#include <QString>
#include <QStringList>

namespace ApplicationStateModule {

// Index 0 holds an empty placeholder.
extern QStringList debugLogStrings;

} // namespace ApplicationStateModule
