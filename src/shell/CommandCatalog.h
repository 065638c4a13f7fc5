#pragma once

#include "core/health/ToolAction.h"
#include "core/scan/Section.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnelle {

// One entry of the command palette.
struct PaletteCommand {
    struct SectionKind {
        Section section;
        bool operator==(const SectionKind&) const = default;
    };
    struct ToolKind {
        std::string id;
        bool operator==(const ToolKind&) const = default;
    };
    struct RunScanKind {
        bool operator==(const RunScanKind&) const = default;
    };
    using Kind = std::variant<SectionKind, ToolKind, RunScanKind>;

    std::string id;
    std::string title;
    std::string subtitle;
    std::string symbol;
    // Lower case; searched, never shown.
    std::vector<std::string> keywords;
    Kind kind;

    bool operator==(const PaletteCommand&) const = default;

    // Every space-separated piece of the trimmed, lower-cased query occurs somewhere in the
    // title, subtitle and keywords; an empty query matches everything.
    bool matches(std::string_view query) const;
};

namespace CommandCatalog {
// The scan command, one command per section, one per available tool, in that order.
std::vector<PaletteCommand> commands(const std::vector<ToolAction>& tools);
} // namespace CommandCatalog

} // namespace varnelle
