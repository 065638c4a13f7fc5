/*
 * Collects the thermal zones under a sysfs root into plain values, afresh on each read(). A zone
 * whose type or temperature cannot be read is still listed, with that part left empty. Just the
 * root path is kept between calls, so a different tree of the same layout can stand in for /sys.
 */
#include "platform/ThermalZones.h"

#include "platform/TextFile.h"

#include <algorithm>
#include <system_error>

namespace varnelle::platform {
namespace {

std::optional<long> readMilliCelsius(const std::filesystem::path& path)
{
    const auto text = readTextFile(path, 64);
    if (!text)
        return std::nullopt;
    // Values are thousandths of a degree: "45000\n" gives 45000. The bounds below refuse -273150
    // itself but let 1000000 through.
    const auto value = parseInt64(*text);
    // Drivers report -273150 or absurd values for a sensor that is not ready.
    if (!value || *value <= -273150 || *value > 1'000'000)
        return std::nullopt;
    return static_cast<long>(*value);
}

} // namespace

ThermalZones::ThermalZones(std::filesystem::path sysRoot) : m_sysRoot(std::move(sysRoot)) {}

std::vector<ThermalZone> ThermalZones::read() const
{
    std::vector<ThermalZone> zones;
    std::error_code error;
    const auto base = m_sysRoot / "class/thermal";
    // With an error_code, a missing directory or a failed step ends the loop instead of throwing,
    // and the zones found so far are returned.
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.rfind("thermal_zone", 0) != 0)
            continue;
        ThermalZone zone;
        zone.name = name;
        if (const auto type = readTextFile(it->path() / "type", 256))
            zone.type = std::string(trimmed(*type));
        zone.milliCelsius = readMilliCelsius(it->path() / "temp");
        // The first missing type file ends the search, so a gap in the numbering hides later
        // trips. A trip with a type but no usable temperature is passed over and the search goes
        // on.
        for (int i = 0; i < 32; ++i) {
            const auto prefix = "trip_point_" + std::to_string(i) + "_";
            const auto temp = readMilliCelsius(it->path() / (prefix + "temp"));
            const auto type = readTextFile(it->path() / (prefix + "type"), 64);
            if (!type)
                break;
            if (temp)
                zone.trips.push_back({std::string(trimmed(*type)), *temp});
        }
        zones.push_back(std::move(zone));
    }
    // Directory order is unspecified, so sorting keeps results comparable between reads. Names
    // compare as text: thermal_zone10 comes before thermal_zone2.
    std::sort(zones.begin(), zones.end(),
              [](const ThermalZone& a, const ThermalZone& b) { return a.name < b.name; });
    return zones;
}

} // namespace varnelle::platform
