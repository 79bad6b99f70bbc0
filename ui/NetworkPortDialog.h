#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the address of a port on the network: rfc2217://host:port or tcp://host:port. It
// opens window-modal and tells its answer by portChosen, so the window goes on receiving while
// it shows. An address that names no port is said under the field, and the dialog stays.
class NetworkPortDialog : public QDialog {
    Q_OBJECT

public:
    explicit NetworkPortDialog(QWidget *parent = nullptr);

    QLineEdit *NetworkPortAddressField;
    QLabel *NetworkPortProblemText;
    QPushButton *NetworkPortConnectButton;
    QPushButton *NetworkPortCancelButton;

Q_SIGNALS:
    // The port's name as NetworkPortName spells it.
    void portChosen(const QString &name);

private:
    void NetworkPortConnectButton_Pressed();
};
