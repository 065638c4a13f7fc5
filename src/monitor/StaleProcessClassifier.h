#pragma once

#include "core/process/RunningProcess.h"
#include "core/settings/JsonDates.h"
#include "core/vitals/MemoryPressure.h"
#include "monitor/StaleProcessGroup.h"
#include "monitor/StaleReason.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnelle {

// Finds the processes nobody looks at any more: emulators without a window, build and compiler
// daemons that outlived their build, and long-running background processes while memory is
// short.
namespace StaleProcessClassifier {

// A daemon that runs under a generic program name (java, node) and is told apart by its
// command line.
struct CommandLineDaemon {
    std::string_view processName;
    std::string_view friendlyName;
    // Takes the lowercased command line.
    bool (*matches)(std::string_view commandLine);
};

inline constexpr std::array<std::string_view, 1> emulatorPrefixes{"qemu-system-"};
inline constexpr std::array<std::string_view, 9> buildDaemonNames{
    "gradledaemon", "gradle-daemon", "kotlindaemon", "kotlin-daemon", "kotlinc",
    "esbuild",      "metrobundler",  "watchman",     "watchmand"};
inline constexpr double longRunningThreshold = 14'400; // 4 hours

const std::array<CommandLineDaemon, 3>& commandLineDaemons();

bool isUnderMemoryPressure(MemoryPressure pressure, std::optional<std::int64_t> swapUsedBytes);

std::optional<std::string> commandLineDaemonName(std::string_view processName,
                                                 const std::optional<std::string>& commandLine);

// First match wins: emulator, build daemon by name, daemon by command line, long-running
// background process under memory pressure.
std::optional<StaleReason> classify(std::string_view name,
                                    const std::optional<std::string>& commandLine,
                                    std::optional<double> elapsed, bool isBackground,
                                    MemoryPressure memoryPressure,
                                    std::optional<std::int64_t> swapUsedBytes);

// What a process's name and command line alone say of it: an emulator or build daemon (the
// reason), and the name its group goes by. Both stay as they are for as long as the process
// runs the same name and command line.
struct NameVerdict {
    std::optional<StaleReason> reason;
    std::string groupName;
};
NameVerdict nameVerdict(std::string_view name, const std::optional<std::string>& commandLine);

// The name verdicts of the processes of one listing, kept from one listing to the next:
// lowercasing every name and command line anew at each sample costs more than the rest of the
// grouping. A verdict belongs to one process (pid and start time) while it keeps its name and
// command line; the processes missing from a listing are forgotten.
class NameVerdicts {
public:
    const NameVerdict& of(const RunningProcess& process);
    // Forgets the processes not asked about since the last call.
    void forgetUnasked();
    std::size_t size() const { return m_entries.size(); }
    // How many verdicts were worked out rather than kept.
    std::uint64_t derivedCount() const { return m_derived; }

private:
    struct Entry {
        std::optional<Date> startedAt;
        std::string name;
        std::optional<std::string> commandLine;
        NameVerdict verdict;
        bool asked = false;
    };
    std::unordered_map<std::int32_t, Entry> m_entries;
    std::uint64_t m_derived = 0;
};

// The stale processes grouped by friendly name (else the name as reported), heaviest group
// first. A group carries the reason of its last-added process. With `verdicts`, what the names
// say is taken from there and the processes not listed are forgotten from it.
std::vector<StaleProcessGroup> groupsOf(const std::vector<const RunningProcess*>& processes,
                                        MemoryPressure memoryPressure,
                                        std::optional<std::int64_t> swapUsedBytes, Date now,
                                        NameVerdicts* verdicts = nullptr);
std::vector<StaleProcessGroup> groups(const std::vector<RunningProcess>& processes,
                                      MemoryPressure memoryPressure,
                                      std::optional<std::int64_t> swapUsedBytes, Date now);
std::vector<StaleProcessGroup> groups(const std::vector<RunningProcess>& processes,
                                      MemoryPressure memoryPressure,
                                      std::optional<std::int64_t> swapUsedBytes);

} // namespace StaleProcessClassifier

// Compact run times: "0m", "45m", "1h", "5h 7m".
namespace ElapsedTimeFormatting {
std::string string(double seconds);
} // namespace ElapsedTimeFormatting

} // namespace varnelle
