#pragma once

#include <QApplication>

// Catches an error that no handler caught at event dispatch: the user's
// sessions live on, and the sink is told.
class GuardedApplication : public QApplication {
    Q_OBJECT

public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
