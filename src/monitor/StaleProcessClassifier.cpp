/*
 * Sorts running processes into stale ones and the rest, then gathers the stale ones into groups. A
 * reason drawn from the name and command line comes first; only without one do run time,
 * background state and memory pressure decide. The name part can be kept in a cache between
 * listings, while the rest is worked out at each call because it changes with time. The run-time
 * formatter at the end stands apart from the classification.
 */
#include "monitor/StaleProcessClassifier.h"

#include "core/text/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace varnelle {

namespace StaleProcessClassifier {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Like the two matchers below, expects text that is already lowercased: the patterns are lowercase
// and the search is case-sensitive.
bool isGradleDaemon(std::string_view c)
{
    return contains(c, "org.gradle.launcher.daemon") || contains(c, "gradledaemon");
}

bool isKotlinDaemon(std::string_view c)
{
    return contains(c, "kotlincompiledaemon") || contains(c, "org.jetbrains.kotlin.daemon");
}

bool isMetroBundler(std::string_view c)
{
    // "react-native" alone is not enough, since other subcommands carry it too; " start" with its
    // leading space must also occur somewhere in the line.
    return contains(c, "/metro/") || contains(c, "metro-bundler") || contains(c, "metrobundler") ||
           (contains(c, "react-native") && contains(c, " start"));
}

} // namespace

const std::array<CommandLineDaemon, 3>& commandLineDaemons()
{
    // Order matters where two rows share a program name: a java command line that fits both
    // patterns is reported as the Gradle daemon. The matchers are plain function pointers, so the
    // table can be constexpr.
    static constexpr std::array<CommandLineDaemon, 3> table{{
        {"java", "Gradle daemon", &isGradleDaemon},
        {"java", "Kotlin compile daemon", &isKotlinDaemon},
        {"node", "Metro bundler", &isMetroBundler},
    }};
    return table;
}

bool isUnderMemoryPressure(MemoryPressure pressure, std::optional<std::int64_t> swapUsedBytes)
{
    // Any swap in use counts, even one byte at normal pressure. An unknown swap figure adds
    // nothing, so the pressure level decides alone.
    return pressure != MemoryPressure::normal || (swapUsedBytes && *swapUsedBytes > 0);
}

std::optional<std::string> commandLineDaemonName(std::string_view processName,
                                                 const std::optional<std::string>& commandLine)
{
    if (!commandLine || commandLine->empty())
        return std::nullopt;
    const std::string name = UnicodeText::lowercased(processName);
    const std::string line = UnicodeText::lowercased(*commandLine);
    // The program name must equal the table's after lowercasing, so "Java" fits but "java17" does
    // not, whatever its command line says.
    for (const auto& daemon : commandLineDaemons())
        if (daemon.processName == name && daemon.matches(line))
            return std::string(daemon.friendlyName);
    return std::nullopt;
}

namespace {

std::optional<StaleReason> nameReason(std::string_view name,
                                      const std::optional<std::string>& commandLine)
{
    const std::string lower = UnicodeText::lowercased(name);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // "qemu-system-x86_64" passes, "my-qemu-system-x86_64" does not.
    for (auto prefix : emulatorPrefixes)
        if (lower.rfind(prefix, 0) == 0)
            return StaleReason::headlessEmulator;
    // Whole names only: "esbuild" matches, "esbuild-helper" does not.
    if (std::find(buildDaemonNames.begin(), buildDaemonNames.end(), lower) !=
        buildDaemonNames.end())
        return StaleReason::orphanedBuildDaemon;
    if (commandLineDaemonName(name, commandLine))
        return StaleReason::orphanedBuildDaemon;
    return std::nullopt;
}

// The step shared by classify and groupsOf, taking the name reason ready-made so that a cached one
// serves as well. A name reason wins whatever the run time or pressure.
std::optional<StaleReason> classified(const std::optional<StaleReason>& byName,
                                      std::optional<double> elapsed, bool isBackground,
                                      MemoryPressure memoryPressure,
                                      std::optional<std::int64_t> swapUsedBytes)
{
    if (byName)
        return byName;
    // The threshold is inclusive: 14400 seconds qualifies, 14399 does not. A process with an
    // unknown run time is never long-running.
    if (elapsed && *elapsed >= longRunningThreshold && isBackground &&
        isUnderMemoryPressure(memoryPressure, swapUsedBytes))
        return StaleReason::longRunningUnderPressure;
    return std::nullopt;
}

} // namespace

std::optional<StaleReason> classify(std::string_view name,
                                    const std::optional<std::string>& commandLine,
                                    std::optional<double> elapsed, bool isBackground,
                                    MemoryPressure memoryPressure,
                                    std::optional<std::int64_t> swapUsedBytes)
{
    return classified(nameReason(name, commandLine), elapsed, isBackground, memoryPressure,
                      swapUsedBytes);
}

NameVerdict nameVerdict(std::string_view name, const std::optional<std::string>& commandLine)
{
    // The group name is filled in even without a reason, because the process may still turn out to
    // be long-running under pressure. The fallback keeps the reported case, so "Watchman" and
    // "watchman" form two groups.
    return {nameReason(name, commandLine),
            commandLineDaemonName(name, commandLine).value_or(std::string(name))};
}

// The returned reference points into the map. Adding other pids leaves it valid, but a later call
// for the same pid may overwrite it and forgetUnasked may erase it.
const NameVerdict& NameVerdicts::of(const RunningProcess& process)
{
    auto [it, fresh] = m_entries.try_emplace(process.pid);
    auto& entry = it->second;
    // A pid taken by another process, or a process that ran another program, is worked out
    // afresh.
    if (fresh || entry.startedAt != process.startedAt || entry.name != process.name ||
        entry.commandLine != process.commandLine) {
        entry.startedAt = process.startedAt;
        entry.name = process.name;
        entry.commandLine = process.commandLine;
        entry.verdict = nameVerdict(process.name, process.commandLine);
        ++m_derived;
    }
    // Set on kept and new verdicts alike, since this mark is what carries an entry through the
    // next forgetUnasked.
    entry.asked = true;
    return entry.verdict;
}

void NameVerdicts::forgetUnasked()
{
    std::erase_if(m_entries, [](const auto& entry) { return !entry.second.asked; });
    // Clearing the marks starts the next round; an entry not asked for again by then is dropped.
    for (auto& [pid, entry] : m_entries)
        entry.asked = false;
}

std::vector<StaleProcessGroup> groupsOf(const std::vector<const RunningProcess*>& processes,
                                        MemoryPressure memoryPressure,
                                        std::optional<std::int64_t> swapUsedBytes, Date now,
                                        NameVerdicts* verdicts)
{
    // The map iterates alphabetically, so the order in which groups first appear is kept
    // separately for the final sort to fall back on.
    std::vector<std::string> order;
    std::map<std::string, std::pair<StaleReason, std::vector<RunningProcess>>> byName;
    for (const auto* process : processes) {
        // Holds the verdict when there is no cache, so that the reference below has something to
        // refer to for the whole iteration.
        std::optional<NameVerdict> own;
        const NameVerdict& verdict =
            verdicts ? verdicts->of(*process)
                     : own.emplace(nameVerdict(process->name, process->commandLine));
        const auto reason = classified(verdict.reason, elapsedRunTime(*process, now),
                                       process->isBackground, memoryPressure, swapUsedBytes);
        // Skipped only after the verdict was asked for, so processes that are not stale keep their
        // cache entries too.
        if (!reason)
            continue;
        auto [it, inserted] = byName.try_emplace(verdict.groupName);
        if (inserted)
            order.push_back(verdict.groupName);
        // Overwritten for each process, which also replaces the placeholder reason that
        // try_emplace put in.
        it->second.first = *reason;
        it->second.second.push_back(*process);
    }
    if (verdicts)
        verdicts->forgetUnasked();

    std::vector<StaleProcessGroup> result;
    result.reserve(order.size());
    for (const auto& name : order) {
        auto& [reason, instances] = byName[name];
        result.emplace_back(name, reason, std::move(instances));
    }
    // Stable, so groups with equal memory stay in the order the listing first showed them.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return a.combinedMemoryBytes() > b.combinedMemoryBytes();
    });
    return result;
}

std::vector<StaleProcessGroup> groups(const std::vector<RunningProcess>& processes,
                                      MemoryPressure memoryPressure,
                                      std::optional<std::int64_t> swapUsedBytes, Date now)
{
    // The pointers refer to the caller's vector and are used only during this call; the resulting
    // groups hold copies.
    std::vector<const RunningProcess*> listed;
    listed.reserve(processes.size());
    for (const auto& process : processes)
        listed.push_back(&process);
    return groupsOf(listed, memoryPressure, swapUsedBytes, now);
}

std::vector<StaleProcessGroup> groups(const std::vector<RunningProcess>& processes,
                                      MemoryPressure memoryPressure,
                                      std::optional<std::int64_t> swapUsedBytes)
{
    return groups(processes, memoryPressure, swapUsedBytes, std::chrono::system_clock::now());
}

} // namespace StaleProcessClassifier

namespace ElapsedTimeFormatting {

std::string string(double seconds)
{
    // Zero, negative, infinite and NaN values all end here.
    if (!std::isfinite(seconds) || !(seconds > 0))
        return "0m";
    // Clamp before the integer cast; a run time of centuries reads the same as its cap.
    const double wholeMinutes = std::floor(std::min(seconds, 1e15) / 60);
    const auto minutes = static_cast<std::int64_t>(wholeMinutes);
    // Below one minute the floor gives 0, which is raised to 1: 30 seconds reads "1m".
    if (minutes < 60)
        return std::to_string(std::max<std::int64_t>(minutes, 1)) + "m";
    // For example, 18420 seconds are 307 minutes, which split into 5 hours and 7 minutes: "5h 7m".
    const auto hours = minutes / 60;
    const auto rest = minutes % 60;
    if (rest == 0)
        return std::to_string(hours) + "h";
    return std::to_string(hours) + "h " + std::to_string(rest) + "m";
}

} // namespace ElapsedTimeFormatting

} // namespace varnelle
