#pragma once

namespace varnelle {

// The hourly background maintenance switch.
class MaintenanceScheduler {
public:
    virtual ~MaintenanceScheduler() = default;

    virtual void setAutoMaintenanceEnabled(bool enabled) = 0;
    virtual bool isAutoMaintenanceEnabled() const = 0;
};

} // namespace varnelle
