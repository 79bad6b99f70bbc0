#pragma once

#include "core/Dialogs.h"
#include "core/FileDialogs.h"
#include "core/KeyboardState.h"
#include "core/PrintDialogs.h"

// The platform's own modal dialogs.
class QtDialogs : public Dialogs {
public:
    DialogButton showMessageDialog(const MessageDialogRequest &request) override;
    void showMessageBox(const QString &text) override;
};

class QtFileDialogs : public FileDialogs {
public:
    QString chooseSaveFile(const SaveDialogRequest &request) override;
    QString chooseOpenFile(const OpenDialogRequest &request) override;
};

class QtKeyboardState : public KeyboardState {
public:
    bool controlDown() const override;
    bool shiftDown() const override;
};

class QtPrintDialogs : public PrintDialogs {
public:
    bool showPageSetup(QPrinter &printer) override;
    bool showPrintDialog(QPrinter &printer) override;
};
