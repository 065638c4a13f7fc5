#pragma once

#include "core/process/AppProcessGroup.h"
#include "core/process/RunningProcess.h"
#include "monitor/PerformanceSort.h"

#include <vector>

namespace varnelle {

// The small rules of the performance page's application list.
namespace PerformanceListPresentation {

// Application rows shown while the list is not expanded.
inline constexpr std::size_t defaultCap = 8;

std::vector<AppProcessGroup> visible(const std::vector<AppProcessGroup>& groups, bool showAll);

// Whether processor and memory columns mean anything: always with groups; with only the
// fallback process list, when it is empty or one of its processes could be read.
bool showsUsage(const std::vector<RunningProcess>& processes,
                const std::vector<AppProcessGroup>& groups);

std::vector<PerformanceSort> availableSorts(bool groupsEmpty, bool showsUsage,
                                            bool networkAttributed);

} // namespace PerformanceListPresentation

} // namespace varnelle
