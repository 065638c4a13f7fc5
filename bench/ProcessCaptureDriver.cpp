// varnelle-process-capture: one cold process capture with grouping into applications, as a
// whole process, for timing against `ps -e` as a program (LiveReadingsBench's cold row). The
// quarter-second measuring window is left out, as ps reads each process's processor share
// from its lifetime rather than over a window. Prints the number of groups.

#include "monitor/LinuxAppGrouping.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/LinuxProcessSampler.h"

#include <cstdio>
#include <memory>

int main()
{
    using namespace varnelle;
    LinuxProcessSampler::Options options;
    options.wait = [](std::chrono::milliseconds, std::stop_token) {};
    auto sampler = std::make_shared<LinuxProcessSampler>(options);
    auto resolver = std::make_shared<LinuxProcessIdentityResolver>();
    auto controller = std::make_shared<LinuxProcessController>(sampler);
    LinuxAppGrouping grouping(sampler, resolver, controller);
    const auto groups = grouping.appProcessGroups(40, ProcessSort::cpu, {});
    std::printf("%zu groups\n", groups.size());
    return 0;
}
