#pragma once

#include "core/health/HealthStatus.h"
#include "core/insights/DeviceHealthSnapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// The fixed summary of a snapshot in one to three sentences: what the person reads whenever
// the language model is not used. It picks its branch by the health status before anything
// else, so a device that needs attention is never called in good shape.
namespace DeviceHealthSummaryTemplate {
std::string summary(const DeviceHealthSnapshot& snapshot);
} // namespace DeviceHealthSummaryTemplate

// Whether a summary the model wrote may be shown: it must not contradict the status. Without
// a status every text agrees.
namespace DeviceHealthSummaryAgreement {
bool agrees(std::string_view summary, std::optional<HealthStatus> status);
} // namespace DeviceHealthSummaryAgreement

} // namespace varnelle
