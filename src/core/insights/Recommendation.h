#pragma once

#include "core/base/Hashing.h"
#include "core/base/Section.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// One ranked suggestion of what to do next: what, why, how much it matters and which button
// does it. Texts that carry names from the disk are already cleaned to one line.
struct Recommendation {
    // How urgent, ordered by the raw value.
    enum class Severity { info = 0, suggested = 1, important = 2, critical = 3 };

    struct SeverityInfo {
        Severity value;
        int rawValue;
        std::string_view word;
    };
    static constexpr std::array<SeverityInfo, 4> severities{{
        {Severity::info, 0, "info"},
        {Severity::suggested, 1, "suggested"},
        {Severity::important, 2, "important"},
        {Severity::critical, 3, "critical"},
    }};

    // What the button does: open a section, or run a tool by its identifier.
    struct Action {
        enum class Kind { navigate = 0, runTool = 1 };

        Kind kind = Kind::navigate;
        // The section to open; meaningful for `navigate` only.
        Section section = Section::halvorn;
        // The tool to run; empty for `navigate`.
        std::string toolID;

        static Action navigate(Section to) { return Action{Kind::navigate, to, {}}; }
        static Action runTool(std::string id)
        {
            return Action{Kind::runTool, Section::halvorn, std::move(id)};
        }

        bool operator==(const Action& other) const
        {
            if (kind != other.kind)
                return false;
            return kind == Kind::navigate ? section == other.section : toolID == other.toolID;
        }
    };

    std::string id;
    std::string title;
    std::string detail;
    std::string systemImage;
    Severity severity = Severity::info;
    std::int64_t impactBytes = 0;
    std::string impactLabel;
    std::string actionTitle;
    Action action;

    bool operator==(const Recommendation&) const = default;
};

constexpr int rawValue(Recommendation::Severity s)
{
    return Recommendation::severities[static_cast<std::size_t>(s)].rawValue;
}

// "info", "suggested", "important" or "critical".
constexpr std::string_view word(Recommendation::Severity s)
{
    return Recommendation::severities[static_cast<std::size_t>(s)].word;
}

// 0 to 3; anything else is no severity.
std::optional<Recommendation::Severity> severityFromRaw(int raw);

} // namespace varnelle

template <> struct std::hash<varnelle::Recommendation::Action> {
    std::size_t operator()(const varnelle::Recommendation::Action& a) const noexcept
    {
        using Kind = varnelle::Recommendation::Action::Kind;
        std::size_t seed = std::hash<int>{}(static_cast<int>(a.kind));
        if (a.kind == Kind::navigate)
            varnelle::hashCombine(seed, std::string(varnelle::rawValue(a.section)));
        else
            varnelle::hashCombine(seed, a.toolID);
        return seed;
    }
};

template <> struct std::hash<varnelle::Recommendation> {
    std::size_t operator()(const varnelle::Recommendation& r) const noexcept
    {
        return varnelle::hashAll(r.id, r.title, r.detail, r.systemImage,
                                 static_cast<int>(r.severity), r.impactBytes, r.impactLabel,
                                 r.actionTitle, r.action);
    }
};
