#pragma once

#include <QString>

// The modal message dialog: a default or caution icon and up to three buttons.
struct MessageDialogRequest {
    enum class Icon { Default, Caution };

    QString title;
    QString message;
    QString explanation;
    Icon icon = Icon::Default;
    QString actionCaption = QStringLiteral("OK");
    bool alternateVisible = false;
    QString alternateCaption;
    bool cancelVisible = false;
    // Empty keeps the platform's own caption.
    QString cancelCaption;
};

enum class DialogButton { Action, Alternate, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual DialogButton showMessageDialog(const MessageDialogRequest &request) = 0;
    // A message box with one OK button.
    virtual void showMessageBox(const QString &text) = 0;
};
