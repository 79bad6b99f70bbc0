#pragma once

#include <QString>

struct SaveDialogRequest {
    QString title;
    QString prompt;
    QString suggestedName;
    // A Qt name filter such as "text/plain (*.txt *.asc)"; empty allows every file.
    QString filter;
    // False when the caller asks its own question about an existing file.
    bool confirmOverwrite = true;
};

struct OpenDialogRequest {
    QString title;
    QString prompt;
    QString actionCaption;
    QString filter;
};

// File choice; an empty result means the user cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QString chooseSaveFile(const SaveDialogRequest &request) = 0;
    virtual QString chooseOpenFile(const OpenDialogRequest &request) = 0;
};
