#pragma once

#include "core/activity/ActivityEvent.h"
#include "ui/page/AdvancedFilter.h"

#include <QString>

#include <vector>

namespace varnelle::ActivityFilter {

// "all" keeps everything, as does a key that names no activity type; a type key keeps the
// records of exactly that type, in order.
std::vector<ActivityEvent> apply(const QString& key, const std::vector<ActivityEvent>& events);

// "All" with every record, then one chip per type that has records, in the types' order.
std::vector<AdvancedFilter> options(const std::vector<ActivityEvent>& events);

// The row's source line: section (or "Activity (raw)"), device and platform.
QString sectionLine(const ActivityEvent& event);

} // namespace varnelle::ActivityFilter

namespace varnelle::ActivityFilter {
// `at` relative to `now` in words, named where the language has a name ("yesterday").
QString relativeTime(Date at, Date now);
} // namespace varnelle::ActivityFilter
