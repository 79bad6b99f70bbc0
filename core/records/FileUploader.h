#pragma once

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

    void chooseAndSendFile();

private:
    bool confirmDeviceProgramUpload();

    Dialogs &m_dialogs;
    FileDialogs &m_fileDialogs;
    SerialConnection &m_connection;
};
