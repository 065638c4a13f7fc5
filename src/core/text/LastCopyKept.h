#pragma once

#include <string>
#include <string_view>

namespace varnelle {

// "<name>: Every other copy of this file was selected too, so this one was kept: a clean
// never takes your last copy." — the same words before the clean and in its result.
std::string lastCopyKeptSentence(std::string_view name);
// Whether a clean's error text is that sentence: a copy kept on purpose, not a failure.
bool isLastCopyKeptSentence(std::string_view text);

} // namespace varnelle
