/*
 * Puts up the platform's modal message, file, page-setup and print dialogs behind the program's
 * dialog interfaces, and reads the keyboard's modifiers. Each dialog is built on the stack and run
 * with exec(), so the call returns only once the user closes it. Its result is turned into the
 * interface's answer: a DialogButton, a chosen path or an empty string, or whether it was
 * accepted. A NormalPointer lives for the whole of each dialog call. Message and file dialogs fall
 * back to the application's name when the request gives no title.
 */
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPushButton>

namespace {

// A dialog waits for the user: the normal pointer shows over it, also while
// the application's busy pointer is set, which comes back afterwards.
class NormalPointer {
public:
    // Qt stacks override cursors, so pushing the arrow here and popping it in the destructor
    // brings back whatever pointer was set before, busy or not.
    NormalPointer() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~NormalPointer() { QApplication::restoreOverrideCursor(); }
    NormalPointer(const NormalPointer &) = delete;
    NormalPointer &operator=(const NormalPointer &) = delete;
};

// A window without a title would show the executable's name instead.
QString titleOr(const QString &title, const QString &applicationName) {
    return title.isEmpty() ? applicationName : title;
}

} // namespace

DialogButton QtDialogs::showMessageDialog(const MessageDialogRequest &request) {
    const NormalPointer pointer;
    // Parented to the active window, if there is one, so the box opens over it.
    QMessageBox box(QApplication::activeWindow());
    // Plain text keeps any < or & in the message from being read as rich-text markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(titleOr(request.title, m_applicationName));
    box.setText(request.message);
    box.setInformativeText(request.explanation);
    box.setIcon(request.icon == MessageDialogRequest::Icon::Caution ? QMessageBox::Warning
                                                                    : QMessageBox::Information);
    QPushButton *action = box.addButton(request.actionCaption, QMessageBox::AcceptRole);
    QPushButton *alternate = nullptr;
    if (request.alternateVisible)
        alternate = box.addButton(request.alternateCaption, QMessageBox::DestructiveRole);
    QPushButton *cancel = nullptr;
    if (request.cancelVisible) {
        // An empty caption gets the platform's standard Cancel button and its label.
        cancel = request.cancelCaption.isEmpty()
                     ? box.addButton(QMessageBox::Cancel)
                     : box.addButton(request.cancelCaption, QMessageBox::RejectRole);
        // Escape, or closing the box, then counts as this button.
        box.setEscapeButton(cancel);
    }
    box.setDefaultButton(action);
    box.exec();
    // Anything that is neither the action nor the shown alternate falls through to Cancel,
    // including a box closed without a Cancel button.
    if (box.clickedButton() == action)
        return DialogButton::Action;
    if (alternate && box.clickedButton() == alternate)
        return DialogButton::Alternate;
    return DialogButton::Cancel;
}

void QtDialogs::showMessageBox(const QString &text) {
    const NormalPointer pointer;
    QMessageBox box(QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(m_applicationName);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

QString QtFileDialogs::chooseSaveFile(const SaveDialogRequest &request) {
    const NormalPointer pointer;
    QFileDialog dialog(QApplication::activeWindow(), titleOr(request.title, m_applicationName),
                       QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The option is the negation: a request that asks for confirmation leaves DontConfirmOverwrite
    // off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setLabelText(QFileDialog::FileName, request.prompt);
    dialog.selectFile(request.suggestedName);
    // A dismissed dialog, or one with nothing selected, answers with an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString QtFileDialogs::chooseOpenFile(const OpenDialogRequest &request) {
    const NormalPointer pointer;
    QFileDialog dialog(QApplication::activeWindow(), titleOr(request.title, m_applicationName),
                       QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile allows a single file that already exists, so the first selected file is the
    // only one.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, request.actionCaption);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, request.prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool QtKeyboardState::controlDown() const {
    // Asks the system for the modifiers held now, rather than those of the last event Qt handled.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool QtKeyboardState::shiftDown() const {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool QtPrintDialogs::showPageSetup(QPrinter &printer) {
    const NormalPointer pointer;
    // On acceptance the chosen settings are written into printer.
    QPageSetupDialog dialog(&printer, nullptr);
    return dialog.exec() == QDialog::Accepted;
}

bool QtPrintDialogs::showPrintDialog(QPrinter &printer) {
    const NormalPointer pointer;
    QPrintDialog dialog(&printer, nullptr);
    return dialog.exec() == QDialog::Accepted;
}
