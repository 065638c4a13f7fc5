#pragma once

#include <optional>
#include <string_view>

namespace varnelle::AppConfig {

inline constexpr std::string_view bundleID = "com.brinmoor.varnelle";
inline constexpr std::string_view appleTeamID = "T3KD8VW5PL";
inline constexpr std::string_view appStoreCategory = "public.app-category.utilities";
inline constexpr std::string_view firebaseTenantID = "varnelle-desktop";
inline constexpr std::string_view firebaseProjectID = "varnelle-app";
inline constexpr std::string_view platformLabel = "Linux";
inline constexpr std::string_view nothingToDoCaption = "Nothing to do here yet";

// The device the product's texts speak of. One constant, so it can change in one place.
inline constexpr std::string_view deviceNoun = "computer";

// The suite of the application group's settings (the protection watch's state).
inline constexpr std::string_view appGroupSuite = "group.com.brinmoor.varnelle";

enum class Edition { classic, advanced };

constexpr std::string_view rawValue(Edition e)
{
    return e == Edition::classic ? "classic" : "advanced";
}

std::optional<Edition> editionFromRaw(std::string_view raw);

// Read anew on every call: the classic (sandboxed) edition when the environment holds
// APP_SANDBOX_CONTAINER_ID (any value, empty included) or the process runs inside Flatpak.
Edition edition();

namespace Brand {
inline constexpr std::string_view name = "Brinmoor";
inline constexpr std::string_view productName = "Varnelle";
inline constexpr std::string_view siteURL = "https://brinmoor.com";
inline constexpr std::string_view supportURL = "https://brinmoor.com/varnelle/support";
inline constexpr std::string_view privacyURL = "https://brinmoor.com/varnelle/privacy";
inline constexpr std::string_view termsURL = "https://brinmoor.com/varnelle/terms";
inline constexpr std::string_view supportEmail = "support@brinmoor.com";
} // namespace Brand

} // namespace varnelle::AppConfig
