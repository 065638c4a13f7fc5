#pragma once

#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/process/AppProcessGroup.h"
#include "monitor/LinuxAppQuitter.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/OwnProcesses.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace varnelle {

// Groups the person's own processes (see OwnProcesses) into the applications they belong to,
// ranks the applications, and quits or throttles them. Another account's processes make no
// application here, so no figure, card or quit offer counts them. Quitting an application reaches
// every process its group counts, each instance of it included: given a quitter, the application is
// asked the way its own Quit would (its quit action, then its windows, then SIGTERM to each
// process); without one each process gets SIGTERM. Force quit is always SIGKILL to each process
// through the controller, whose checks (pid, start time, owner) keep any process the row did not
// show out of reach.
class LinuxAppGrouping : public AppProcessGrouping, public ProcessPriorityManager {
public:
    static constexpr std::size_t listedProcessLimit = 20;
    static constexpr std::size_t commandLineLimit = 2048;

    LinuxAppGrouping(std::shared_ptr<const LinuxProcessSampler> sampler,
                     std::shared_ptr<LinuxProcessIdentityResolver> resolver,
                     std::shared_ptr<LinuxProcessController> controller,
                     std::shared_ptr<const LinuxAppQuitter> quitter = nullptr);

    std::vector<AppProcessGroup> appProcessGroups(int limit, ProcessSort sortedBy,
                                                  std::stop_token stop) override;
    // One reading of the process list, without the quarter second of processor measurement or
    // the rows: what a sweep of the memory watch needs. Like the listing, it reads what can
    // never be the person's once while it runs.
    std::vector<AppProcessGroup> appMemoryGroups(int limit, std::stop_token stop) override;
    void quitApp(const AppProcessGroup& group) override;
    // Those of these processes that are the person's and every other process of the person's
    // that the grouping puts in the same application as one of them, in pid order: the
    // processes an application's group counts, for a page that finds the application by its
    // own program.
    std::vector<std::int32_t> withTheirApplications(const std::vector<std::int32_t>& pids);
    bool supportsForceQuit() const override { return true; }
    void forceQuitApp(const AppProcessGroup& group) override;

    std::optional<ProcessPriority> priority(std::int32_t pid) override;
    bool canRestorePriority() const override;
    void setPrioritySince(ProcessPriority priority, std::int32_t pid,
                          std::optional<Date> startedAt) override;

    static std::optional<std::string> note(bool isBrowser, int truncated, int total, int spawned);
    static std::optional<std::string> nestedBundleName(std::string_view path);
    // Whether a process running `executable` is the application's main process.
    static bool isMainExecutable(const AppIdentity& identity,
                                 const std::optional<std::string>& executable);

private:
    // What a listed process's row says about it beyond its figures: its role, the role's
    // detail, its command line and its program's whole name. They follow from the program, the
    // arguments and the application alone, so they are worked out once per process and program.
    struct Described {
        ProcessRole role = ProcessRole::other;
        std::optional<std::string> detail;
        std::optional<std::string> commandLine;
        // The program's whole name.
        std::string name;
    };
    // Pid, start time, executable (or the name when there is none), main process or not, and
    // whether the application is a browser.
    using DescribedKey = std::tuple<std::int32_t, std::uint64_t, std::string, bool, bool>;

    Described describe(const ProcSample& sample, const std::optional<std::string>& path,
                       bool isMain, bool isBrowser);
    // The processes quitting the group reaches: its main process first, then the others its
    // row listed that may be ended, then, for a group too large to list whole, the rest that
    // its latest listing found.
    std::vector<ProcessTarget> members(const AppProcessGroup& group) const;
    // A reading of the processes that may be the person's: only those make applications, so
    // the rest are read once and then only checked to be the same processes still. Throws
    // VitalsError::processListUnavailable when no process could be read.
    LinuxProcessSampler::CountedSample sampleCandidates() const;

    std::shared_ptr<const LinuxProcessSampler> m_sampler;
    std::shared_ptr<LinuxProcessIdentityResolver> m_resolver;
    std::shared_ptr<LinuxProcessController> m_controller;
    std::shared_ptr<const LinuxAppQuitter> m_quitter;
    // Which processes are the person's: only those make applications. The policy's, which
    // the signals ask too, when it has one.
    std::shared_ptr<const OwnProcesses> m_own;
    // The rows described so far, kept while their processes run.
    std::mutex m_describedLock;
    std::map<DescribedKey, Described> m_described;
    // Group id → the processes of a group too large to list whole that its latest listing left
    // out, as they were seen then.
    mutable std::mutex m_unlistedLock;
    std::map<std::string, std::vector<ProcessTarget>> m_unlisted;
};

} // namespace varnelle
