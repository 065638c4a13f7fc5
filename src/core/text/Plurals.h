#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// Counted nouns, and the repair of "(s)" placeholders after numbers.
namespace Plurals {

// "1 file", "2 files", "0 files"; an irregular plural when one is given.
std::string count(std::int64_t n, std::string_view singular,
                  std::optional<std::string_view> plural = std::nullopt);

// "1 file(s)" → "1 file", "3 file(s)" → "3 files"; other "(s)" stays as it is.
std::string tidy(std::string_view text);

} // namespace Plurals
} // namespace varnelle
