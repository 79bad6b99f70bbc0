/*
 * Lets the user pick a file, asks first when its name ends in .ext, reads the file whole and
 * writes it to the open serial connection with one carriage return added. Each failure shows the
 * same diagnostic and a message box naming the file and the reason; an exception shows only the
 * diagnostic. Every path that writes nothing returns a Sent whose bytes is -1.
 */
#include "core/records/FileUploader.h"

#include "core/Dialogs.h"
#include "core/FileDialogs.h"
#include "core/Services.h"
#include "core/modules/UtilitiesModule.h"
#include "core/records/CheckedFile.h"
#include "core/records/FileFailureMessage.h"
#include "core/serial/SerialService.h"

#include <QFileInfo>

#include <limits>
#include <utility>

namespace {
const char *const kSendDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.SendFileButton.Action.";
} // namespace

FileUploader::FileUploader(const Services &services, SerialConnection &connection)
    : m_dialogs(*services.dialogs), m_fileDialogs(*services.fileDialogs), m_connection(connection) {
}

FileUploader::Sent FileUploader::chooseAndSendFile() {
    try {
        OpenDialogRequest request;
        request.title = QStringLiteral("Select File");
        request.prompt = QStringLiteral("Please select a file to send to the serial device.");
        request.actionCaption = QStringLiteral("Select");
        const QString path = m_fileDialogs.chooseOpenFile(request);
        // An empty path means the dialog was dismissed, so nothing is read or sent.
        if (path.isEmpty())
            return {};
        // The suffix test ignores case, so a name ending in .EXT also asks first; declining sends
        // nothing.
        if (QFileInfo(path).fileName().endsWith(QStringLiteral(".ext"), Qt::CaseInsensitive) &&
            !confirmDeviceProgramUpload())
            return {};

        const auto fail = [&](const QString &reason) {
            UtilitiesModule::displayDebugMessage(QString::fromLatin1(kSendDiagnostic));
            m_dialogs.showMessageBox(fileFailureMessage(
                QStringLiteral("Sorry, but the file could not be sent."), path, reason));
        };
        // Read as stored: no decoding and no line-end conversion. Only a regular
        // file has an end to read to; a pipe or a device would hold up the window.
        CheckedFile::ReadResult file = CheckedFile::read(path, std::numeric_limits<qint64>::max());
        if (!file.ok) {
            fail(file.error);
            return {};
        }
        QByteArray bytes = std::move(file.bytes);

        // Checked after reading, so a file that cannot be read is reported before a closed port
        // is.
        if (!m_connection.isOpen()) {
            fail(QStringLiteral("The serial port is not open"));
            return {};
        }
        // The carriage return is counted in the size returned: a 100-byte file reports 101.
        bytes.append('\r');
        m_connection.Write(bytes);
        return {QFileInfo(path).fileName(), bytes.size()};
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kSendDiagnostic));
    }
    return {};
}

// True only when the user pressed Continue; any other button drops the upload.
bool FileUploader::confirmDeviceProgramUpload() {
    MessageDialogRequest warning;
    warning.message = QStringLiteral(
        "A NVRELAY file is about to be uploaded to the NV30. Please enter the Special menu on the "
        "NV30 and choose Install NVRelay/ Yes. Then click Continue to begin the upload.");
    warning.actionCaption = QStringLiteral("Continue");
    warning.cancelVisible = true;
    return m_dialogs.showMessageDialog(warning) == DialogButton::Action;
}
