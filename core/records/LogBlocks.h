#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The pieces the live log writes around the received bytes. Every block is
// stamped from one clock reading, in the locale's long date and time forms;
// its line ends are lone carriage returns.
namespace LogBlocks {

QByteArray startBlock(const QDateTime &now);
QByteArray stopBlock(const QDateTime &now);
// The lines that mark where the connection was lost and where it came back.
QByteArray connectionLostLine(const QDateTime &now);
QByteArray connectionRestoredLine(const QDateTime &now);
// The lines before the first byte of a file sent and after its last: what the device was
// given, and how the send ended ("Sent 412 lines in 1 min 03 s", "Stopped at line 57: ...").
QByteArray sendingStartedLine(const QString &name, bool lineByLine, const QDateTime &now);
QByteArray sendingEndedLine(const QString &summary, const QDateTime &now);
// The window title with its first colon removed, then " Log.txt".
QString suggestedFileName(const QString &windowTitle);

} // namespace LogBlocks
