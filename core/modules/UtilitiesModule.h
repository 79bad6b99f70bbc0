#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>

class Dialogs;

Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)

namespace UtilitiesModule {

// The detection rates after a placeholder at index 0, slowest first; BaudRateTable holds them.
QList<qint64> baudRates();

// The diagnostic sink: the user never sees it. The texts go to the logging
// category "talmoren.diagnostics" at info level, silent unless enabled.
void displayDebugMessage(const QString &text);

// A modal message box with one OK button.
void displayMessageDialog(const QString &text);
void setMessageDialogs(Dialogs *dialogs);

inline constexpr qint64 kKeySide = 3;
inline constexpr qint64 kValueSide = 4;
// The key (side 3) or the value (side 4) of a "key = value" line.
QString leftOrRightOfEqualsSign(const QString &line, qint64 side);
QString removeLeadingEqualsSign(const QString &text);

} // namespace UtilitiesModule
