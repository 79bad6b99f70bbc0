#pragma once

#include "app/Services.h"
#include "prefs/Preferences.h"

// What the application holds once for all its windows: made by the composition root (or a
// test) and handed to every window through services(), never reached as a global.
class ApplicationContext {
public:
    // platform gives the dialogs, file dialogs, clock, keyboard, serial service and print
    // dialogs.
    explicit ApplicationContext(const Services &platform);

    ApplicationContext(const ApplicationContext &) = delete;
    ApplicationContext &operator=(const ApplicationContext &) = delete;

    // The platform and everything here, as one bundle.
    const Services &services() const { return m_services; }
    Preferences &preferences() { return m_preferences; }

private:
    Preferences m_preferences;
    Services m_services;
};
