#include "app/App.h"
#include "app/ApplicationContext.h"
#include "app/ApplicationIcon.h"
#include "app/CommandLineInfo.h"
#include "app/GuardedApplication.h"
#include "app/ProductModules.h"
#include "core/SystemClock.h"
#include "core/TerminationSignals.h"
#include "core/serial/QtSerialService.h"
#include "ui/QtDialogs.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<QString> answer = CommandLineInfo::answer(arguments)) {
        std::fputs(answer->toLocal8Bit().constData(), stdout);
        return 0;
    }

    GuardedApplication application(argc, argv);
    // Quitting is the application's own sequence, with its confirmations.
    GuardedApplication::setQuitOnLastWindowClosed(false);
    ApplicationIcon::install();

    QtDialogs dialogs(GeneralModule::applicationName());
    QtFileDialogs fileDialogs(GeneralModule::applicationName());
    SystemClock clock;
    QtKeyboardState keyboard;
    QtSerialService serial;
    QtPrintDialogs printDialogs;
    ApplicationContext context({&dialogs, &fileDialogs, &clock, &keyboard, &serial, &printDialogs});

    App app(context.services());
    app.start();
    QObject::connect(&app, &App::quitAccepted, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, [&app] {
        // exit() first: it ends every event loop, a modal dialog's included, and makes any
        // dialog opened from here on return at once, so nothing waits for an answer. Unlike
        // quit(), it does not ask the windows to close.
        QCoreApplication::exit(0);
        app.quitWithoutQuestions();
    });
    QTimer::singleShot(0, &app, [&app] {
        app.Opening();
        // Activation counts only after the first window exists.
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &app,
                         [&app](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive)
                                 app.Activated();
                         });
    });
    return application.exec();
}
