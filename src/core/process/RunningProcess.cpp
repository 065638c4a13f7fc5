/*
 * Turns a process record into its one-line description and into the key of its list row, both
 * worked out anew on each call.
 */
#include "core/process/RunningProcess.h"

#include <chrono>

namespace varnelle {

std::string RunningProcess::roleSummary() const
{
    static constexpr std::string_view separator = " \u00B7 ";
    std::string out(label(role));
    if (detail && !detail->empty()) {
        out += separator;
        out += *detail;
    }
    out += separator;
    out += "pid " + std::to_string(pid);
    return out;
}

std::string processRowID(std::int32_t pid, const std::optional<Date>& startedAt)
{
    std::string id = std::to_string(pid) + "@";
    // Pid 42 started 1.5 s after the epoch gives "42@1500000"; with no start time the key stays
    // "42@".
    if (startedAt)
        id += std::to_string(
            std::chrono::duration_cast<std::chrono::microseconds>(startedAt->time_since_epoch())
                .count());
    return id;
}

} // namespace varnelle
