#pragma once

#include "core/insights/AiReportStore.h"
#include "features/insights/AskVarnelleModel.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace varnelle::test {

// An assistant that answers from a script, immediately, and records what it was asked.
class FakeAssistant : public DeviceAssistant {
public:
    // Each call of sendChat runs the next step (the last one repeating); a step returns the
    // answer or throws.
    using Step = std::function<std::string(const std::string& question)>;

    VarnelleAIAvailability availabilityToReport = VarnelleAIAvailability::available();

    VarnelleAIAvailability availability(std::stop_token) override
    {
        std::lock_guard lock(mutex);
        return availabilityToReport;
    }
    void startChat(const std::string& grounding) override
    {
        std::lock_guard lock(mutex);
        starts.push_back(grounding);
    }
    std::string sendChat(const std::string& message, const std::string& grounding,
                         std::stop_token) override
    {
        Step step;
        {
            std::lock_guard lock(mutex);
            questions.emplace_back(message, grounding);
            step = steps.empty() ? Step([](const std::string& q) { return "About " + q; })
                                 : steps.at(std::min(next++, steps.size() - 1));
        }
        return step(message);
    }
    void endChat() override
    {
        std::lock_guard lock(mutex);
        ++ends;
    }

    std::mutex mutex;
    std::vector<Step> steps;
    std::size_t next = 0;
    std::vector<std::string> starts;
    std::vector<std::pair<std::string, std::string>> questions;
    int ends = 0;
};

// A report store that keeps what it was given, or fails with a set message.
class FakeReportStore : public AiReportStore {
public:
    void submit(const AiReport& report, std::stop_token) override
    {
        std::lock_guard lock(mutex);
        if (!failure.empty())
            throw std::runtime_error(failure);
        reports.push_back(report);
    }
    std::vector<AiReport> received()
    {
        std::lock_guard lock(mutex);
        return reports;
    }

    std::mutex mutex;
    std::string failure;
    std::vector<AiReport> reports;
};

} // namespace varnelle::test
