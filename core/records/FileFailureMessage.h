#pragma once

#include <QString>

// The message box text for a file operation that failed: what happened, then
// the file by its full name and the system's reason.
QString fileFailureMessage(const QString &situation, const QString &path, const QString &reason);
