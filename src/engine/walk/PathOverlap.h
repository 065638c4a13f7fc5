#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnelle::PathOverlap {

// True when `path` equals `folder` or lies below it (compared by whole components).
bool isAtOrUnder(std::string_view path, std::string_view folder);

// True when `child` equals one of `roots` or contains one of them.
bool equalsOrContainsAny(std::string_view child, const std::vector<std::string>& roots);

// True when `path` lies at or under one of `folders`.
bool isAtOrUnderAny(std::string_view path, const std::vector<std::string>& folders);

// The indices of `paths` that have another listed path as an ancestor (or an identical path
// listed earlier): items that are already covered by another item. One sort, one pass.
std::vector<std::size_t> coveredIndices(const std::vector<std::string>& paths);

} // namespace varnelle::PathOverlap
