#include "shell/AppEnvironment.h"

#include "core/access/PhotosAccessGate.h"
#include "core/access/SystemAccessProvider.h"
#include "core/base/AppNotificationCenter.h"
#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/MaintenanceScheduler.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/health/HalvornActions.h"
#include "core/scan/RunningAppProbe.h"
#include "core/settings/UserDefaults.h"
#include "monitor/NetworkRateHistory.h"

namespace varnelle {

AppEnvironment::AppEnvironment(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_networkHistory(new NetworkRateHistory(this))
{
    if (!m_services.defaults)
        m_services.defaults = UserDefaults::standard();
}

AppEnvironment::~AppEnvironment() = default;

AppNotificationCenter& AppEnvironment::center() const
{
    return m_services.center ? *m_services.center : AppNotificationCenter::defaultCenter();
}

namespace {
template <typename Capability> Capability* as(const std::shared_ptr<MaintenanceEngine>& engine)
{
    return dynamic_cast<Capability*>(engine.get());
}
} // namespace

SystemAccessProvider* AppEnvironment::accessProvider() const
{
    auto* provider = as<SystemAccessProvider>(m_services.engine);
    return provider && provider->requiresAccessGrants() ? provider : nullptr;
}

NetworkMonitor* AppEnvironment::networkMonitor() const
{
    return as<NetworkMonitor>(m_services.engine);
}

SystemVitalsProvider* AppEnvironment::vitalsProvider() const
{
    return as<SystemVitalsProvider>(m_services.engine);
}

ProcessManager* AppEnvironment::processManager() const
{
    return as<ProcessManager>(m_services.engine);
}

RunningAppProbe* AppEnvironment::runningAppProbe() const
{
    return as<RunningAppProbe>(m_services.engine);
}

AppProcessGrouping* AppEnvironment::processGrouping() const
{
    return as<AppProcessGrouping>(m_services.engine);
}

DiskVolumeProviding* AppEnvironment::diskVolumeProvider() const
{
    return as<DiskVolumeProviding>(m_services.engine);
}

ProcessPriorityManager* AppEnvironment::processPriority() const
{
    return as<ProcessPriorityManager>(m_services.engine);
}

HalvornActions* AppEnvironment::halvornActions() const
{
    return as<HalvornActions>(m_services.engine);
}

MaintenanceScheduler* AppEnvironment::scheduler() const
{
    return as<MaintenanceScheduler>(m_services.engine);
}

PhotosAccessGate* AppEnvironment::photosAccessGate() const
{
    return as<PhotosAccessGate>(m_services.engine);
}

} // namespace varnelle
