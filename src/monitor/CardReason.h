#pragma once

#include "core/base/Hashing.h"

#include <string>

namespace varnelle {

// Why an application earns a card at the top of the performance page.
struct CardReason {
    enum class Kind { cpuSustained, mostMemory, mostCPU, memoryGrowing, background, heavy };

    Kind kind = Kind::heavy;
    // Only for cpuSustained: whole minutes of high processor use.
    int minutes = 0;

    static CardReason cpuSustained(int minutes) { return {Kind::cpuSustained, minutes}; }
    static CardReason of(Kind kind) { return {kind, 0}; }

    std::string text() const;
    // Urgent reasons are drawn as warnings.
    bool isUrgent() const { return kind == Kind::cpuSustained || kind == Kind::memoryGrowing; }

    bool operator==(const CardReason&) const = default;
};

} // namespace varnelle

template <> struct std::hash<varnelle::CardReason> {
    std::size_t operator()(const varnelle::CardReason& r) const noexcept
    {
        return varnelle::hashAll(static_cast<int>(r.kind), r.minutes);
    }
};
