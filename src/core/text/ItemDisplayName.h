#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// Friendly names for items named by a reverse-domain identifier ("com.example.Editor").
namespace ItemDisplayName {

inline constexpr std::array<std::string_view, 11> reverseDNSPrefixes{
    "com", "org", "net", "io", "app", "dev", "co", "me", "ai", "edu", "gov"};

// An application's display name for an identifier, or nothing.
using AppResolver = std::function<std::optional<std::string>(const std::string& identifier)>;

// At least three non-empty dot-separated pieces, no space, a known first piece (any case).
bool looksLikeBundleID(std::string_view name);

// The longest prefix the resolver knows names the item ("Editor · Cache Files"); when none
// is known, the last piece in words. Other names come back unchanged.
std::string friendly(std::string_view name, const AppResolver& resolveApp);

// Splits at "-", "_", " " and lower-to-upper boundaries, capitalising plain lower-case words.
std::string words(std::string_view text);

} // namespace ItemDisplayName
} // namespace varnelle
