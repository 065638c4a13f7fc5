#pragma once

#include "core/scan/ScanItem.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Tells ahead of a clean which items of a selection the clean would hold back because they
// are the last copy left of a file, so the review can say so before the person confirms.
class LastCopyChecking {
public:
    virtual ~LastCopyChecking() = default;

    // Indices into `items`, ascending, of the items a clean of exactly `items` would keep.
    virtual std::vector<std::size_t> lastCopiesIn(const std::vector<ScanItem>& items) const = 0;
};

// "<name>: Every other copy of this file was selected too, so this one was kept: a clean
// never takes your last copy." — the same words before the clean and in its result.
std::string lastCopyKeptSentence(std::string_view name);
// Whether a clean's error text is that sentence: a copy kept on purpose, not a failure.
bool isLastCopyKeptSentence(std::string_view text);

} // namespace varnelle
