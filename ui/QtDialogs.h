#pragma once

#include "core/Dialogs.h"
#include "core/FileDialogs.h"
#include "core/KeyboardState.h"
#include "core/PrintDialogs.h"

// The platform's own modal dialogs.
class QtDialogs : public Dialogs {
public:
    // A dialog without a title takes the application's name.
    explicit QtDialogs(const QString &applicationName) : m_applicationName(applicationName) {}

    DialogButton showMessageDialog(const MessageDialogRequest &request) override;
    void showMessageBox(const QString &text) override;

private:
    QString m_applicationName;
};

class QtFileDialogs : public FileDialogs {
public:
    // A dialog without a title takes the application's name.
    explicit QtFileDialogs(const QString &applicationName) : m_applicationName(applicationName) {}

    QString chooseSaveFile(const SaveDialogRequest &request) override;
    QString chooseOpenFile(const OpenDialogRequest &request) override;

private:
    QString m_applicationName;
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
