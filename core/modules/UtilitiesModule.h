#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)

namespace UtilitiesModule {

// The diagnostic sink: the user never sees it. The texts go to the logging
// category "talmoren.diagnostics" at info level, silent unless enabled.
void displayDebugMessage(const QString &text);

// The two halves of a "key = value" line, split at its first "=" and trimmed; a second "="
// right after the first belongs to the value. A line without "=" is its own key and its own
// value, untrimmed.
QString keyOf(const QString &line);
QString valueOf(const QString &line);
QString removeLeadingEqualsSign(const QString &text);

} // namespace UtilitiesModule
