/*
 * Handles a click on a desktop notice in one of two ways: if a main window can be raised, the
 * section is posted to it at once, otherwise a window is opened and the section is left for it to
 * collect.
 */
#include "engine/services/LinuxNotificationDelegate.h"

#include "core/base/AppNotificationName.h"
#include "core/base/Navigator.h"

namespace varnelle {

LinuxNotificationDelegate::LinuxNotificationDelegate(platform::DesktopNotifications& notifications,
                                                     Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks))
{
    if (!m_hooks.center)
        m_hooks.center = &AppNotificationCenter::defaultCenter();
    connect(&notifications, &platform::DesktopNotifications::activated, this,
            [this](const QString&, const QVariantMap& userInfo) { handleActivation(userInfo); });
}

void LinuxNotificationDelegate::handleActivation(const QVariantMap& userInfo)
{
    const auto section = AppNotificationName::sectionFromUserInfo(userInfo);
    // An unset raise hook counts as having no window, so control falls through to opening one.
    if (m_hooks.raiseMainWindow && m_hooks.raiseMainWindow()) {
        if (section)
            m_hooks.center->post(AppNotificationName::varnelleOpenSection,
                                 AppNotificationName::openSectionUserInfo(*section));
        return;
    }
    if (m_hooks.openMainWindow)
        m_hooks.openMainWindow();
    // A notice without a section leaves an earlier pending one untouched.
    if (section)
        SectionHandOff::setPending(section);
}

} // namespace varnelle
