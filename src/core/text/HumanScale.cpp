/*
 * Puts byte counts and shares into everyday words: comparison picks a yardstick by size, and sized
 * sets its phrase after the figure from formattedBytes.
 */
#include "core/text/HumanScale.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"

#include <cmath>

namespace varnelle::HumanScale {

std::string comparison(std::int64_t bytes)
{
    if (bytes <= 0)
        return "nothing at all";
    if (bytes < 4'000'000)
        return "less than a single photo";
    // Whole division rounds down: 11,000,000 bytes give 2 photos, not 3.
    if (bytes < 1'100'000'000) {
        const auto n = bytes / 4'000'000;
        return "about " + std::to_string(n) + (n >= 2 ? " photos" : " photo");
    }
    if (bytes < 8'000'000'000) {
        const auto n = bytes / 1'100'000'000;
        return "about " + std::to_string(n) + (n >= 2 ? " hours" : " hour") + " of video calls";
    }
    // Starts at 8,000,000,000 / 4,000,000,000 = 2, so the plural always fits.
    return "about " + std::to_string(bytes / 4'000'000'000) + " HD movies";
}

std::optional<std::string> share(std::int64_t part, std::int64_t total, const std::string& label)
{
    if (total < 1 || part < 0)
        return std::nullopt;
    const double p = static_cast<double>(part) / static_cast<double>(total) * 100.0;
    // Without this, 4 of 1000 (0.4) would round to "0%"; a part of exactly 0 still reads "0%".
    if (p > 0 && p < 1)
        return "under 1% of " + label;
    // std::round rounds halves away from zero; the clamp keeps a huge share defined.
    return std::to_string(clampToInt64(std::round(p))) + "% of " + label;
}

std::string sized(std::int64_t bytes)
{
    return formattedBytes(bytes) + " \u2014 " + comparison(bytes);
}

} // namespace varnelle::HumanScale
