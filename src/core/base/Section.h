/*
 * Defines the sections and a compile-time table of their texts and symbols. info() uses the enum
 * value as an index into kSections, and the small accessors such as title() each read one field of
 * the entry it returns, so a lookup from a section needs no search. The order of the enumerators
 * therefore fixes the order of the table, which Section.cpp checks with a static_assert. Going the
 * other way, from a raw name to a section, is a search that can fail.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// The twelve destinations of the application, in sidebar order. The raw value (the case
// name) is what is stored and sent wherever a section is named outside the process.
enum class Section {
    halvorn,
    cleanup,
    protection,
    performance,
    network,
    applications,
    clutter,
    duskmap,
    cloudCleanup,
    tools,
    activity,
    aiChat,
};

struct SectionInfo {
    Section value;
    // Renaming one makes values already stored under the old name fail to decode.
    std::string_view rawValue;
    std::string_view title;
    // Can differ from the title: the network section is "Optimize Internet Speed" there and
    // "Roamglass" here.
    std::string_view sidebarTitle;
    std::string_view subtitle;
    std::string_view symbolName;
};

// A new section needs an enumerator, an entry at the same position, and a larger size both here
// and in allSections(). An entry left out at the end would be zero-filled, so its value would be 0
// and the order check would fail.
inline constexpr std::array<SectionInfo, 12> kSections{{
    {Section::halvorn, "halvorn", "Halvorn", "Halvorn", "Health overview and one-tap maintenance",
     "sparkles"},
    {Section::cleanup, "cleanup", "Cleanup", "Cleanup", "Caches, logs, temp files and trash",
     "wand.and.sparkles"},
    {Section::protection, "protection", "Protection", "Protection",
     "Threat scan and privacy hygiene", "shield.lefthalf.filled"},
    {Section::performance, "performance", "Performance", "Performance",
     "Live CPU & memory, startup items, tune-up", "gauge.with.dots.needle.67percent"},
    {Section::network, "network", "Optimize Internet Speed", "Roamglass",
     "See what's using your bandwidth and free it up", "wifi"},
    {Section::applications, "applications", "Applications", "Applications",
     "See every app and uninstall the ones you don't use", "square.grid.2x2"},
    {Section::clutter, "clutter", "Pellwick", "Pellwick", "Duplicates, large and old files",
     "square.stack.3d.up"},
    {Section::duskmap, "duskmap", "Duskmap", "Duskmap", "Interactive disk-usage map", "chart.pie"},
    {Section::cloudCleanup, "cloudCleanup", "Cloud Cleanup", "Cloud Cleanup",
     "Local Dropbox and cloud-drive cache sizes", "icloud.and.arrow.down"},
    {Section::tools, "tools", "My Tools", "My Tools", "Utility toolbox for quick fixes",
     "wrench.and.screwdriver"},
    {Section::activity, "activity", "My Activity", "My Activity", "History of scans and cleanups",
     "clock.arrow.circlepath"},
    {Section::aiChat, "aiChat", "Ask Varnelle", "Ask Varnelle",
     "Ask about your device \u2014 grounded in your latest scan", "ellipsis.bubble.fill"},
}};

// There is no bounds check, so the value must be one of the declared enumerators. Section::network
// has the value 4 and gets the fifth entry. The reference is to static data and stays valid for
// the whole run.
constexpr const SectionInfo& info(Section section)
{
    return kSections[static_cast<std::size_t>(section)];
}

constexpr std::string_view rawValue(Section s) { return info(s).rawValue; }
constexpr std::string_view title(Section s) { return info(s).title; }
constexpr std::string_view sidebarTitle(Section s) { return info(s).sidebarTitle; }
constexpr std::string_view subtitle(Section s) { return info(s).subtitle; }
constexpr std::string_view symbolName(Section s) { return info(s).symbolName; }

// Exactly the twelve case names, case-sensitive; anything else is no section.
std::optional<Section> sectionFromRaw(std::string_view raw);

// All twelve, in sidebar order.
std::array<Section, 12> allSections();

// JSON: the bare raw value; decoding an unknown string throws DecodingError.
void to_json(nlohmann::json& j, Section section);
void from_json(const nlohmann::json& j, Section& section);

} // namespace varnelle

template <>
struct std::hash<varnelle::Section> {
    std::size_t operator()(varnelle::Section s) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(s));
    }
};
