#pragma once

#include <array>
#include <string>
#include <string_view>

namespace varnelle::BuildOutputRules {

// Folder names that are build output wherever a project search meets them.
inline constexpr std::array<std::string_view, 12> kNames{
    "DerivedData", ".gradle", "Pods",          "__pycache__", ".pytest_cache", ".mypy_cache",
    ".ruff_cache", ".turbo",  ".parcel-cache", ".next",       ".nuxt",         ".swiftpm",
};

// Name endings that mark build output, tested in this order.
inline constexpr std::array<std::string_view, 3> kSuffixes{".xcresult", ".xcarchive", ".build"};

// Folders a project search never goes into: dependency trees, repositories, the Trash.
inline constexpr std::array<std::string_view, 5> kNeverDescend{
    "node_modules", ".git", "Library", ".Trash", "Photos Library.photoslibrary"};

// Top-level folders of the home folder that are never searched for projects.
inline constexpr std::array<std::string_view, 9> kExcludedTopLevel{
    "Library", "Applications", "Movies", "Music", "Pictures", "Public", ".Trash",
    // snap-managed application data and downloaded application images are not projects
    "snap", "AppImages"};

// A folder named "build" is output only beside one of these project files.
inline constexpr std::array<std::string_view, 3> kProjectMarkers{"build.gradle", "build.gradle.kts",
                                                                 "pom.xml"};

// Whether a folder with this name is build output by its name alone (the "build" rule needs
// the parent folder and is not part of this test).
bool isOutputName(std::string_view name);

bool isNeverDescend(std::string_view name);

bool isExcludedTopLevel(std::string_view name);

// The note shown for a build output folder of this name.
std::string_view note(std::string_view name);

// "<note> — in <parent>."
std::string detail(std::string_view name, std::string_view parentName);

} // namespace varnelle::BuildOutputRules
