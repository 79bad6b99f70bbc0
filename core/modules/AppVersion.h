#pragma once

#include <QDateTime>
#include <QString>

// The application's identity, fixed when it is built.
namespace AppVersion {

inline constexpr int kMajor = 1;
inline constexpr int kMinor = 2;
inline constexpr int kBug = 0;

// "1.2.0"
QString Version();
// "Version 1.2.0"
QString LongVersion();
// The moment of the build, in local time. Defined in a file that the build
// writes (cmake/WriteBuildMoment.cmake).
QDateTime BuildDateTime();

} // namespace AppVersion
