#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnelle::platform {

struct ThermalTrip {
    std::string type; // "active", "passive", "hot", "critical"
    long milliCelsius = 0;

    bool operator==(const ThermalTrip&) const = default;
};

struct ThermalZone {
    std::string name; // thermal_zone0
    std::string type; // the driver's name for the sensor
    std::optional<long> milliCelsius;
    std::vector<ThermalTrip> trips;

    bool operator==(const ThermalZone&) const = default;
};

// The zones of /sys/class/thermal with their temperature and trip points. Virtual machines
// usually have none.
class ThermalZones {
public:
    explicit ThermalZones(std::filesystem::path sysRoot = "/sys");

    std::vector<ThermalZone> read() const;

private:
    std::filesystem::path m_sysRoot;
};

} // namespace varnelle::platform
