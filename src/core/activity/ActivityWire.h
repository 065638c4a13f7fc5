#pragma once

#include "core/activity/ActivityType.h"
#include "core/base/Section.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns the activity type and section texts of stored activity records back into typed
// values, forgiving differences of letter case, separators and a few older section names.
namespace varnelle::ActivityWire {

// Keeps only letters, marks and numbers, then applies full Unicode lower-casing.
std::string normalize(std::string_view text);

// The raw values of the types and sections, in case order; a fresh list each call.
std::vector<std::string> canonicalActivityTypes();
std::vector<std::string> canonicalSections();

// Other stored names; keys need not be listed in every case and separator form.
const std::map<std::string, ActivityType>& typeAliases();
const std::map<std::string, Section>& sectionAliases();

std::optional<ActivityType> activityType(std::string_view stored);
std::optional<Section> section(std::string_view stored);

} // namespace varnelle::ActivityWire
