#pragma once

#include "core/base/Section.h"
#include "core/health/ToolAction.h"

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
    // The disk speed test: a screen of its own, opened from the tools page.
    struct DiskSpeedKind {
        bool operator==(const DiskSpeedKind&) const = default;
    };
    using Kind = std::variant<SectionKind, ToolKind, RunScanKind, DiskSpeedKind>;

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
    // Every piece of the query occurs in the title alone: the command is the thing the person
    // named, not one that only mentions it among its search words.
    bool isNamedBy(std::string_view query) const;
};

namespace CommandCatalog {
// The scan command, one command per section, one per available tool and the disk speed test,
// in that order.
std::vector<PaletteCommand> commands(const std::vector<ToolAction>& tools);
// The commands the query selects, those it names by their title first, each group in catalog
// order: Return runs the thing a person typed the name of ("empty trash" is the tool, not the
// page that lists it).
std::vector<PaletteCommand> matching(const std::vector<PaletteCommand>& commands,
                                     std::string_view query);
} // namespace CommandCatalog

} // namespace varnelle
