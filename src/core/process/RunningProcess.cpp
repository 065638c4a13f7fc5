#include "core/process/RunningProcess.h"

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

} // namespace varnelle
