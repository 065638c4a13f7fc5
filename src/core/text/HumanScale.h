#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// Sizes and shares in everyday terms for the simple page layer.
namespace HumanScale {

// "nothing at all", "less than a single photo", "about 3 photos", "about 2 hours of video
// calls", "about 4 HD movies" (decimal bounds, whole counts).
std::string comparison(std::int64_t bytes);

// "42% of <label>", "under 1% of <label>"; nothing for a total below 1 or a negative part.
std::optional<std::string> share(std::int64_t part, std::int64_t total, const std::string& label);

// The formatted size, an em dash and the comparison.
std::string sized(std::int64_t bytes);

} // namespace HumanScale

} // namespace varnelle
