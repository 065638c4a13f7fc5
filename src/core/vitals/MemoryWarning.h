#pragma once

#include "core/base/Hashing.h"
#include "core/vitals/MemoryPressure.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// What a memory warning is about.
enum class MemoryConcern { sustainedPressure, swapGrowth, appGrowth };

inline constexpr std::array<std::string_view, 3> kMemoryConcernRawValues{"sustainedPressure",
                                                                         "swapGrowth", "appGrowth"};

constexpr std::string_view rawValue(MemoryConcern c)
{
    return kMemoryConcernRawValues[static_cast<std::size_t>(c)];
}

std::optional<MemoryConcern> memoryConcernFromRaw(std::string_view raw);

// One warning to show or announce.
struct MemoryWarning {
    MemoryConcern concern = MemoryConcern::sustainedPressure;
    MemoryPressure pressure = MemoryPressure::normal;
    std::optional<std::string> appName;
    std::string title;
    std::string body;

    // "<concern>|<app>" or "<concern>|-": warnings with the same key are announced once.
    std::string key() const;

    bool operator==(const MemoryWarning&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::MemoryWarning> {
    std::size_t operator()(const varnelle::MemoryWarning& w) const noexcept
    {
        return varnelle::hashAll(w.concern, w.pressure, w.appName, w.title, w.body);
    }
};
