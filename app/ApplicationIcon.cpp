#include "app/ApplicationIcon.h"

#include <QGuiApplication>

// The resource lives in a static library; without this nothing would pull it into the program.
static void initApplicationIconResources() {
    Q_INIT_RESOURCE(applicationicon);
}

namespace ApplicationIcon {

QIcon icon() {
    initApplicationIconResources();
    // Each picture's size is read from the picture, so a desktop asking for one of them gets
    // that drawing unscaled.
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icon/%1.png").arg(size));
    return icon;
}

void install() {
    QGuiApplication::setWindowIcon(icon());
    QGuiApplication::setDesktopFileName(QStringLiteral(TALMOREN_APP_ID));
}

} // namespace ApplicationIcon
