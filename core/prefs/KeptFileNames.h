#pragma once

#include <QString>

// What the application calls itself and the names of the files it keeps between runs in the
// preferences folder. The application hands them in, so the core's files take the names given.
struct KeptFileNames {
    // Begins the first line of each file.
    QString applicationName;
    QString preferencesFileName;
    QString commandHistoryFileName;
    // Empty keeps the network ports used for the run only.
    QString networkPortsFileName = {};
};
