/*
 * The shared objects are built once and the service bundle is pointed at them. The bundle
 * therefore holds addresses inside this context, which must outlive every window given services().
 */
#include "app/ApplicationContext.h"

#include "app/ProductModules.h"

ApplicationContext::ApplicationContext(const Services &platform)
    : m_preferences(PreferencesModule::keptFileNames(), platform.dialogs, platform.keyboard),
      m_windows(m_menuBar.windowMenu()), m_services{platform} {
    m_services.preferences = &m_preferences;
    m_services.windows = &m_windows;
    m_services.printerSetup = &m_printerSetup;
    m_services.menuBar = &m_menuBar;
    m_services.applicationName = GeneralModule::applicationName();
}
