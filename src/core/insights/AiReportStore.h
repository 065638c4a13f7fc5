#pragma once

#include "core/insights/AiReport.h"

#include <stop_token>

namespace varnelle {

// Reported assistant answers. Blocks on the store; call it on a worker.
class AiReportStore {
public:
    virtual ~AiReportStore() = default;

    virtual void submit(const AiReport& report, std::stop_token stop) = 0;
};

} // namespace varnelle
