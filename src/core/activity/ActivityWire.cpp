/*
 * Matches stored texts by their normalized form, so spelling variants meet at one key. Each
 * decoder fills a hash table on its first call, from the canonical values and then the aliases;
 * later calls only normalize the stored text and look it up. A text that matches neither gives an
 * empty optional. The canonical lists are built apart from these tables and hold no alias.
 */
#include "core/activity/ActivityWire.h"

#include "core/text/UnicodeText.h"

#include <unordered_map>

namespace varnelle::ActivityWire {

namespace {

// Canonical raw values first, then aliases, which replace an entry with the same key.
template <typename T, typename Table, typename Aliases>
std::unordered_map<std::string, T> buildLookup(const Table& table, const Aliases& aliases)
{
    std::unordered_map<std::string, T> out;
    // Raw values that normalize alike would share one key, and the later table entry would win.
    for (const auto& entry : table)
        out[normalize(entry.rawValue)] = entry.value;
    for (const auto& [key, value] : aliases)
        out[normalize(key)] = value;
    return out;
}

template <typename Map>
auto find(const Map& map, std::string_view stored) -> std::optional<typename Map::mapped_type>
{
    const auto it = map.find(normalize(stored));
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

} // namespace

std::string normalize(std::string_view text)
{
    return UnicodeText::lowercased(UnicodeText::alphanumericsOnly(text));
}

std::vector<std::string> canonicalActivityTypes()
{
    std::vector<std::string> out;
    for (const auto& entry : kActivityTypes)
        out.emplace_back(entry.rawValue);
    return out;
}

std::vector<std::string> canonicalSections()
{
    std::vector<std::string> out;
    for (const auto& entry : kSections)
        out.emplace_back(entry.rawValue);
    return out;
}

const std::map<std::string, ActivityType>& typeAliases()
{
    static const std::map<std::string, ActivityType> aliases;
    return aliases;
}

const std::map<std::string, Section>& sectionAliases()
{
    // The last two keys both normalize to "askvarnelle" and fill one entry, which a stored
    // "Ask-Varnelle" finds too.
    static const std::map<std::string, Section> aliases{
        {"my_clutter", Section::clutter},   {"my_tools", Section::tools},
        {"my_activity", Section::activity}, {"ask_varnelle", Section::aiChat},
        {"AskVarnelle", Section::aiChat},
    };
    return aliases;
}

std::optional<ActivityType> activityType(std::string_view stored)
{
    // Initialized once even when threads race here and only read afterwards, so lookups need no
    // lock.
    static const auto lookup = buildLookup<ActivityType>(kActivityTypes, typeAliases());
    return find(lookup, stored);
}

std::optional<Section> section(std::string_view stored)
{
    static const auto lookup = buildLookup<Section>(kSections, sectionAliases());
    return find(lookup, stored);
}

} // namespace varnelle::ActivityWire
