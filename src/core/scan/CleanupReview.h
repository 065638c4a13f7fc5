#pragma once

#include "core/scan/CleanupReviewModel.h"
#include "core/scan/ScanItem.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The review sheet's generated texts.
namespace CleanupReviewCopy {
// Where the items go: the startup sentence in front when login items are among them, then
// what happens to the files — items already in the Trash are deleted for good, the others
// move to the Trash — and the uninstall sentence behind when applications are among them.
std::string destination(const std::vector<ScanItem>& items);
// The confirmation alert's message: up to three names, how many more, the count and size,
// the names of those deleted for good when only some are, and the destination sentence.
std::string confirmation(const std::vector<ScanItem>& items);
// The confirmation without its names, which the sheet lists on their own lines: the count
// and size, then the destination sentence.
std::string confirmationSummary(const std::vector<ScanItem>& items);
// "Caches · 1.2 MB (1234567 bytes)"; an item already in the Trash adds " · Deleted for good".
std::string rowDetail(const ScanItem& item);
// "In ~/.cache/go-build": the folder the item lies in, so rows of one name can be told apart;
// empty for an item that is not a file (a login item's key).
std::string location(const ScanItem& item, std::string_view home);
// "Selected: 3 items · 1.2 MB (1234567 bytes)".
std::string total(const std::vector<ScanItem>& selected);
} // namespace CleanupReviewCopy

} // namespace varnelle
