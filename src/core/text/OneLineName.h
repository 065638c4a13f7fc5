#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnelle {

// Names read from the disk (files, folders, applications) made safe to place inside a line of
// text that something else reads line by line: they can neither start a line of their own nor
// reorder the text around them.
namespace OneLineName {

inline constexpr std::size_t maxCharacters = 120;

// Control characters (C0, DEL, C1), the line and paragraph separators and the bidirectional
// formatting characters become spaces; malformed UTF-8 becomes U+FFFD.
std::string flattened(std::string_view utf8);

// `flattened`, then cut after `limit` user-perceived characters (grapheme clusters).
std::string cleaned(std::string_view utf8, std::size_t limit = maxCharacters);

} // namespace OneLineName
} // namespace varnelle
