/*
 * Judges folders by name alone: whether one is build output, is never entered or is left out at
 * the top of the home folder, and which text is shown for it. Comparisons are exact and
 * case-sensitive, against the header's tables.
 */
#include "engine/scans/BuildOutputRules.h"

#include <algorithm>

namespace varnelle::BuildOutputRules {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

// An ending also matches a name that is nothing more: .build counts just as App.build does, while
// build lacks the dot and fails.
bool isOutputName(std::string_view name)
{
    if (contains(kNames, name))
        return true;
    return std::any_of(kSuffixes.begin(), kSuffixes.end(),
                       [&](std::string_view suffix) { return name.ends_with(suffix); });
}

bool isNeverDescend(std::string_view name)
{
    return contains(kNeverDescend, name);
}

bool isExcludedTopLevel(std::string_view name)
{
    return contains(kExcludedTopLevel, name);
}

std::string_view note(std::string_view name)
{
    if (name.ends_with(".xcresult"))
        return "A test run's results, rebuilt by the next test run";
    if (name.ends_with(".xcarchive"))
        return "A build archive; the app can be archived again";
    if (name.starts_with("DerivedData"))
        return "Xcode's build folder, rebuilt on the next build";
    if (name == "Pods")
        return "CocoaPods dependencies, restored by pod install";
    if (name == "build")
        return "Compiled output, rebuilt on the next build";
    if (name == ".gradle")
        return "Gradle's project cache, rebuilt on the next build";
    return "Rebuilt automatically the next time this project is built";
}

// Pods in Shop gives: CocoaPods dependencies, restored by pod install — in Shop.
std::string detail(std::string_view name, std::string_view parentName)
{
    std::string out(note(name));
    out += " \u2014 in ";
    out += parentName;
    out += ".";
    return out;
}

} // namespace varnelle::BuildOutputRules
