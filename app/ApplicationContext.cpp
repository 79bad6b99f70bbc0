#include "app/ApplicationContext.h"

ApplicationContext::ApplicationContext(const Services &platform, QMenu *windowMenu)
    : m_preferences(platform.dialogs, platform.keyboard), m_windows(windowMenu),
      m_services(platform) {
    m_services.preferences = &m_preferences;
    m_services.windows = &m_windows;
    m_services.printerSetup = &m_printerSetup;
}
