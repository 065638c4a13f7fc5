#pragma once

#include "core/scan/ScanItem.h"

#include <functional>
#include <string>
#include <vector>

namespace varnelle::LastCopyGuard {

// The items of a selection to hold back so that no set of identical files loses every copy.
// `sets` are the paths of each set's copies, the copy that the scan keeps first. A copy is
// taken when a selected item is that file or a folder around it; a copy that no longer
// `exists` does not count as one that stays. When a selection would take every copy that is
// left, one item is held back: the item of the kept copy itself, else an item of another
// copy, else the folder around the kept copy. Returns indices into `items`, ascending.
std::vector<std::size_t> heldBack(const std::vector<ScanItem>& items,
                                  const std::vector<std::vector<std::string>>& sets,
                                  const std::function<bool(const std::string&)>& exists);

// "<name>: Every other copy of this file was selected too, so this one was kept: …"
std::string message(std::string_view name);

} // namespace varnelle::LastCopyGuard
