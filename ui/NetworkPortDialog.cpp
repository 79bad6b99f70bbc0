/*
 * Builds a window-modal dialog that asks for a network port address. Connect runs the text through
 * NetworkPortName::parse: on failure, the reason is shown under the field and the dialog stays
 * open; on success, the name as parsed is emitted through portChosen and the dialog is accepted.
 * Cancel rejects it directly.
 */
#include "ui/NetworkPortDialog.h"

#include "core/serial/NetworkPortName.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTextWidth = 460;

} // namespace

NetworkPortDialog::NetworkPortDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NetworkPortDialog"));
    setWindowTitle(QStringLiteral("Network Port"));
    setWindowModality(Qt::WindowModal);

    auto *prompt = new QLabel(QStringLiteral("Address of the port on the network:"), this);
    NetworkPortAddressField = new QLineEdit(this);
    NetworkPortAddressField->setObjectName(QStringLiteral("NetworkPortAddressField"));
    // The placeholder shows the expected form while the field is empty.
    NetworkPortAddressField->setPlaceholderText(QStringLiteral("rfc2217://host:port"));
    NetworkPortAddressField->setAccessibleName(QStringLiteral("Network port address"));
    prompt->setBuddy(NetworkPortAddressField);

    auto *forms = new QLabel(
        QStringLiteral(
            "rfc2217://host:port: a serial port served with RFC 2217 (telnet with COM port "
            "control, as ser2net and most device servers offer it). The terminal sets the "
            "port's rate and finds the device's rate as on a port of this computer.\n"
            "tcp://host:port: a raw TCP port. The bytes pass as they are, and the server sets "
            "the rate.\n"
            "The host is a name, an IPv4 address or an IPv6 address in brackets, as in "
            "rfc2217://[::1]:2217.\n"
            "The traffic is not encrypted: anyone on the network between this computer and "
            "the server can read and change it."),
        this);
    forms->setObjectName(QStringLiteral("NetworkPortFormsText"));
    forms->setWordWrap(true);

    NetworkPortProblemText = new QLabel(this);
    NetworkPortProblemText->setObjectName(QStringLiteral("NetworkPortProblemText"));
    NetworkPortProblemText->setWordWrap(true);
    // Hidden until a parse fails; a hidden widget takes no room in the layout.
    NetworkPortProblemText->hide();

    auto *buttons = new QDialogButtonBox(this);
    NetworkPortCancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    NetworkPortCancelButton->setObjectName(QStringLiteral("NetworkPortCancelButton"));
    NetworkPortConnectButton =
        buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    NetworkPortConnectButton->setObjectName(QStringLiteral("NetworkPortConnectButton"));
    // As the default button, Connect is pressed by Return in the field.
    NetworkPortConnectButton->setDefault(true);
    // The button box's accepted signal is left unconnected, so the Connect handler alone decides
    // whether the dialog closes.
    connect(NetworkPortConnectButton, &QPushButton::clicked, this,
            &NetworkPortDialog::NetworkPortConnectButton_Pressed);
    connect(NetworkPortCancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(NetworkPortAddressField);
    layout->addWidget(NetworkPortProblemText);
    layout->addWidget(forms);
    layout->addWidget(buttons);
    // Wrapped text takes the height its width needs only once the layout has a width for it.
    forms->setMinimumWidth(kTextWidth);
    NetworkPortProblemText->setMinimumWidth(kTextWidth);
    // The dialog can't be made smaller than what the layout needs, and grows when the problem text
    // appears; adjustSize then gives it that size to start with.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    adjustSize();
}

void NetworkPortDialog::NetworkPortConnectButton_Pressed() {
    QString why;
    // On failure, parse fills why with the reason that is shown.
    const std::optional<NetworkPortName> name =
        NetworkPortName::parse(NetworkPortAddressField->text(), &why);
    if (!name) {
        NetworkPortProblemText->setText(why);
        NetworkPortProblemText->show();
        // Focus goes back to the field so the address can be corrected straight away.
        NetworkPortAddressField->setFocus();
        return;
    }
    Q_EMIT portChosen(name->toString());
    accept();
}
