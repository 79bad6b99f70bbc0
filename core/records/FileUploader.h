#pragma once

#include <QString>

class Dialogs;
class FileDialogs;
class SerialConnection;
struct Services;

// Sends a whole file to the device in one write, followed by one carriage
// return, for instance to install a device program.
class FileUploader {
public:
    // Uses the services' dialogs and file dialogs; sends through connection.
    FileUploader(const Services &services, SerialConnection &connection);

    // What one press sent: the file's name and the bytes written, its CR included; -1 when
    // nothing was written.
    struct Sent {
        QString fileName;
        qint64 bytes = -1;
    };

    Sent chooseAndSendFile();

private:
    bool confirmDeviceProgramUpload();

    Dialogs &m_dialogs;
    FileDialogs &m_fileDialogs;
    SerialConnection &m_connection;
};
