#include "core/modules/ApplicationStateModule.h"

#include "core/modules/GeneralModule.h"

namespace {

QStringList &debugLog() {
    static QStringList texts{QString()};
    return texts;
}

} // namespace

namespace ApplicationStateModule {

const QStringList &debugLogStrings() {
    return debugLog();
}

} // namespace ApplicationStateModule

// The one writer of the list lives beside it, so nothing else can change the log.
namespace GeneralModule {

void addMessageToDebugLog(const QString &text) {
    QStringList &texts = debugLog();
    if (texts.size() > ApplicationStateModule::kDebugLogLimit)
        texts.removeAt(1);
    texts.append(text);
}

} // namespace GeneralModule
