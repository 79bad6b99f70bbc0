#pragma once

class QPrinter;

// The page-setup and print dialogs; both return whether the user confirmed.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    virtual bool showPageSetup(QPrinter &printer) = 0;
    virtual bool showPrintDialog(QPrinter &printer) = 0;
};
