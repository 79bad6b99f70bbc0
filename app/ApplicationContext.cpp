#include "app/ApplicationContext.h"

ApplicationContext::ApplicationContext(const Services &platform)
    : m_preferences(platform.dialogs, platform.keyboard), m_services(platform) {
    m_services.preferences = &m_preferences;
}
