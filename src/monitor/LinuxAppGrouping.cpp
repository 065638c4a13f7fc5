#include "monitor/LinuxAppGrouping.h"

#include "core/base/Errors.h"
#include "core/base/Saturating.h"
#include "core/process/AppMainProcess.h"
#include "core/process/ProcessRoleClassifier.h"
#include "core/settings/AppConfig.h"
#include "monitor/VitalsError.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace varnelle {
namespace {

struct Row {
    const ProcSample* sample = nullptr;
    std::optional<std::string> path;
    double cpu = 0;
};

struct Bucket {
    AppIdentity identity;
    std::vector<Row> rows;
    std::int64_t memory = 0;
    double cpu = 0;
    int spawned = 0;
};

// Cuts a UTF-8 text after `limit` characters without splitting one.
std::string firstCharacters(const std::string& text, std::size_t limit)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (characters == limit)
                return text.substr(0, i);
            ++characters;
        }
    }
    return text;
}

std::string_view baseName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The one row whose parent is not in the group; none when there are several such rows.
std::optional<Row> onlyRoot(const std::vector<Row>& rows)
{
    std::set<std::int32_t> pids;
    for (const auto& row : rows)
        pids.insert(row.sample->pid);
    std::optional<Row> root;
    for (const auto& row : rows) {
        if (pids.count(row.sample->ppid))
            continue;
        if (root)
            return std::nullopt;
        root = row;
    }
    return root;
}

// The person's processes grouped by application, heaviest first by `sortedBy`, at most `limit`
// (all for a negative limit). `percents` gives each process's processor use; without it every
// process counts 0.
std::vector<Bucket> rankedBuckets(const std::vector<ProcSample>& samples,
                                  const std::map<std::int32_t, double>* percents,
                                  const OwnProcesses& own, LinuxProcessIdentityResolver& resolver,
                                  ProcessSort sortedBy, int limit, const std::stop_token& stop)
{
    std::vector<Bucket> buckets;
    std::unordered_map<std::string, std::size_t> bucketIndex;
    // Only the person's own processes make applications: kernel threads, other accounts' and
    // the machine's services are no application of theirs.
    for (const auto& sample : samples) {
        if (stop.stop_requested())
            throw CancellationError();
        if (!own.owns(sample))
            continue;
        Row row;
        row.sample = &sample;
        row.path = resolver.executablePath(sample.pid, sample.startTicks, sample.image);
        // The sample's own reading names its parent and owner: not read again.
        const AppIdentity identity = resolver.identity(sample.pid, sample.startTicks, sample.name,
                                                       row.path, {sample.ppid, sample.uid});
        if (percents) {
            const auto percent = percents->find(sample.pid);
            row.cpu = percent == percents->end() ? 0 : percent->second;
        }
        // Most processes join a group already there: its key is not copied for them.
        auto it = bucketIndex.find(identity.key);
        if (it == bucketIndex.end()) {
            it = bucketIndex.emplace(identity.key, buckets.size()).first;
            buckets.push_back(Bucket{identity, {}, 0, 0, 0});
        }
        auto& bucket = buckets[it->second];
        bucket.rows.push_back(row);
        bucket.memory = saturatingAdd(bucket.memory, sample.memoryBytes());
        bucket.cpu += row.cpu;
        if (identity.viaAncestor)
            ++bucket.spawned;
    }

    {
        // Sorted by index and moved once: a bucket carries an identity and its rows.
        std::vector<std::size_t> order(buckets.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return sortedBy == ProcessSort::memory ? buckets[a].memory > buckets[b].memory
                                                   : buckets[a].cpu > buckets[b].cpu;
        });
        if (limit >= 0 && static_cast<std::size_t>(limit) < order.size())
            order.resize(static_cast<std::size_t>(limit));
        std::vector<Bucket> sorted;
        sorted.reserve(order.size());
        for (const auto index : order)
            sorted.push_back(std::move(buckets[index]));
        buckets = std::move(sorted);
    }
    return buckets;
}

} // namespace

LinuxAppGrouping::LinuxAppGrouping(std::shared_ptr<const LinuxProcessSampler> sampler,
                                   std::shared_ptr<LinuxProcessIdentityResolver> resolver,
                                   std::shared_ptr<LinuxProcessController> controller,
                                   std::shared_ptr<const LinuxAppQuitter> quitter)
    : m_sampler(std::move(sampler)), m_resolver(std::move(resolver)),
      m_controller(std::move(controller)), m_quitter(std::move(quitter)),
      m_own(m_sampler->policy().own
                ? m_sampler->policy().own
                : std::make_shared<const OwnProcesses>(
                      m_sampler->procFs(), m_sampler->policy().userID, m_sampler->policy().selfPID))
{
}

bool LinuxAppGrouping::isMainExecutable(const AppIdentity& identity,
                                        const std::optional<std::string>& executable)
{
    if (!executable)
        return false;
    if (identity.mainExecutable && *executable == *identity.mainExecutable)
        return true;
    // Inside a Flatpak sandbox the executable lives under /app; its name is the command.
    if (identity.mainCommand && baseName(*executable) == *identity.mainCommand)
        return true;
    // A group that is no installed application (a daemon) knows no program of its own; the
    // general test of an application's root executable decides.
    if (!identity.mainExecutable && !identity.mainCommand)
        return AppMainProcess::isRoot(*executable, std::nullopt);
    return false;
}

std::optional<std::string> LinuxAppGrouping::note(bool isBrowser, int truncated, int total,
                                                  int spawned)
{
    std::vector<std::string> sentences;
    if (isBrowser)
        sentences.push_back(
            "Each tab process is a real, separately-stoppable page — but the system "
            "gives no app the title or URL of another app's tabs, so " +
            std::string(AppConfig::Brand::productName) +
            " shows the size and never guesses the page.");
    if (spawned > 0)
        sentences.push_back(spawned == 1
                                ? std::string("1 of these runs outside the app's package and is "
                                              "counted here because this app started it.")
                                : std::to_string(spawned) +
                                      " of these run outside the app's package and are counted "
                                      "here because this app started them.");
    if (truncated > 0)
        sentences.push_back("Showing the " + std::to_string(listedProcessLimit) + " heaviest of " +
                            std::to_string(total) + " processes.");
    if (sentences.empty())
        return std::nullopt;
    std::string out = sentences[0];
    for (std::size_t i = 1; i < sentences.size(); ++i)
        out += " " + sentences[i];
    return out;
}

std::optional<std::string> LinuxAppGrouping::nestedBundleName(std::string_view path)
{
    std::optional<std::string> out;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto piece = path.substr(0, slash);
        if (piece.size() >= 4 && piece.substr(piece.size() - 4) == ".app")
            out = std::string(piece.substr(0, piece.size() - 4));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

LinuxProcessSampler::CountedSample LinuxAppGrouping::sampleCandidates() const
{
    auto sampled = m_sampler->sampleCountedProcesses(
        [this](const ProcSample& sample) { return m_own->neverOwns(sample); });
    if (sampled.counted.empty() && sampled.ruledOut == 0)
        throw VitalsError::processListUnavailable();
    return sampled;
}

std::vector<AppProcessGroup> LinuxAppGrouping::appMemoryGroups(int limit, std::stop_token stop)
{
    const auto sampled = sampleCandidates();
    const auto buckets = rankedBuckets(sampled.counted, nullptr, *m_own, *m_resolver,
                                       ProcessSort::memory, limit, stop);
    std::vector<AppProcessGroup> groups;
    groups.reserve(buckets.size());
    for (const auto& bucket : buckets)
        groups.push_back(AppProcessGroup::make(
            bucket.identity.key, bucket.identity.name, bucket.identity.bundleID,
            bucket.identity.appBundlePath, bucket.identity.symbol, bucket.memory, 0, {},
            std::nullopt, false, std::nullopt, static_cast<int>(bucket.rows.size())));
    return groups;
}

std::vector<AppProcessGroup> LinuxAppGrouping::appProcessGroups(int limit, ProcessSort sortedBy,
                                                                std::stop_token stop)
{
    // Shared rather than copied: the sampler measures the next listing against this one.
    auto sampled = sampleCandidates();
    const auto reading =
        std::make_shared<const std::vector<ProcSample>>(std::move(sampled.counted));
    const auto& samples = *reading;
    const auto percents = m_sampler->cpuPercents(
        reading, [&] { return m_sampler->resample(samples); }, stop);

    auto buckets = rankedBuckets(samples, &percents, *m_own, *m_resolver, sortedBy, limit, stop);

    // A process with a window on screen is in use, whatever its program's role says.
    std::vector<std::int32_t> windowed =
        m_quitter ? m_quitter->windowOwners() : std::vector<std::int32_t>();
    std::sort(windowed.begin(), windowed.end());

    std::map<DescribedKey, Described> previouslyDescribed;
    {
        std::lock_guard lock(m_describedLock);
        previouslyDescribed = std::move(m_described);
    }
    std::map<DescribedKey, Described> described;
    std::vector<AppProcessGroup> groups;
    groups.reserve(buckets.size());
    for (auto& bucket : buckets) {
        // The main process runs the application's program and was not started by another
        // process that runs it (a browser's renderers run the same executable).
        std::set<std::int32_t> candidates;
        for (const auto& row : bucket.rows)
            if (isMainExecutable(bucket.identity, row.path))
                candidates.insert(row.sample->pid);
        // Of several instances (two windows of one program), one the person may end: a copy
        // that may not be stopped would leave the whole application unquittable.
        std::optional<Row> mainRow;
        bool mainIsRoot = false;
        for (const auto& row : bucket.rows) {
            if (!candidates.count(row.sample->pid))
                continue;
            if (!mainRow)
                mainRow = row;
            if (candidates.count(row.sample->ppid))
                continue;
            if (!mainIsRoot || (!mainRow->sample->terminable && row.sample->terminable)) {
                mainRow = row;
                mainIsRoot = true;
            }
            if (mainRow->sample->terminable)
                break;
        }
        // A program that is no installed application (xclock, a script) names no executable
        // of its own: its main process is the one the rest of the group descends from, so it
        // can be quit as a whole exactly when that process can be stopped on its own. Several
        // unrelated roots (two separate shells) are not one program to quit.
        if (!mainRow && !bucket.identity.bundleID)
            mainRow = onlyRoot(bucket.rows);

        const int total = static_cast<int>(bucket.rows.size());
        auto rows = std::move(bucket.rows); // not looked at again
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            return sortedBy == ProcessSort::memory
                       ? a.sample->memoryBytes() > b.sample->memoryBytes()
                       : a.cpu > b.cpu;
        });
        std::vector<ProcessTarget> unlisted;
        if (rows.size() > listedProcessLimit) {
            for (auto it = rows.begin() + listedProcessLimit; it != rows.end(); ++it)
                if (it->sample->terminable)
                    unlisted.push_back({it->sample->pid, it->sample->startedAt});
            rows.resize(listedProcessLimit);
        }
        {
            std::lock_guard lock(m_unlistedLock);
            if (unlisted.empty())
                m_unlisted.erase(bucket.identity.key);
            else
                m_unlisted[bucket.identity.key] = std::move(unlisted);
        }
        if (mainRow && std::none_of(rows.begin(), rows.end(), [&](const Row& r) {
                return r.sample->pid == mainRow->sample->pid;
            }))
            rows.push_back(*mainRow);

        std::vector<RunningProcess> processes;
        for (const auto& row : rows) {
            const auto& sample = *row.sample;
            const bool isMain = mainRow && mainRow->sample->pid == sample.pid;
            DescribedKey key{sample.pid, sample.startTicks, row.path.value_or(sample.name), isMain,
                             bucket.identity.isBrowser};
            auto known = described.find(key);
            if (known == described.end()) {
                auto node = previouslyDescribed.extract(key);
                known = node ? described.insert(std::move(node)).position
                             : described
                                   .emplace(key, describe(sample, row.path, isMain,
                                                          bucket.identity.isBrowser))
                                   .first;
            }
            const auto& [role, detail, commandLine, name] = known->second;
            RunningProcess process;
            process.pid = sample.pid;
            process.name = name;
            process.cpuPercent = row.cpu;
            process.memoryBytes = sample.memoryBytes();
            process.isTerminable = sample.terminable;
            process.role = role;
            process.detail = detail;
            process.appName = bucket.identity.name;
            // The nice value read with the sample: a fresh read per row would cost more than
            // the whole listing.
            process.priority = processPriorityForNice(static_cast<int>(sample.nice));
            process.isBackground =
                role != ProcessRole::main && role != ProcessRole::window &&
                !std::binary_search(windowed.begin(), windowed.end(), sample.pid);
            process.usageReadable = true;
            process.startedAt = sample.startedAt;
            process.commandLine = commandLine;
            processes.push_back(std::move(process));
        }

        const int truncated = total >= static_cast<int>(listedProcessLimit)
                                  ? total - static_cast<int>(listedProcessLimit)
                                  : 0;
        groups.push_back(AppProcessGroup::make(
            bucket.identity.key, bucket.identity.name, bucket.identity.bundleID,
            bucket.identity.appBundlePath, bucket.identity.symbol, bucket.memory, bucket.cpu,
            std::move(processes),
            mainRow ? std::optional<std::int32_t>(mainRow->sample->pid) : std::nullopt,
            mainRow ? mainRow->sample->terminable : false,
            note(bucket.identity.isBrowser, truncated, total, bucket.spawned), total));
    }
    // Rows not listed this time keep their description while their process runs: the
    // heaviest rows of a large group change from one listing to the next.
    std::vector<std::pair<std::int32_t, std::uint64_t>> running;
    running.reserve(samples.size());
    for (const auto& sample : samples)
        running.emplace_back(sample.pid, sample.startTicks);
    std::sort(running.begin(), running.end());
    while (!previouslyDescribed.empty()) {
        auto node = previouslyDescribed.extract(previouslyDescribed.begin());
        if (std::binary_search(running.begin(), running.end(),
                               std::pair(std::get<0>(node.key()), std::get<1>(node.key()))))
            described.insert(std::move(node));
    }
    {
        std::lock_guard lock(m_describedLock);
        m_described = std::move(described);
    }
    return groups;
}

LinuxAppGrouping::Described LinuxAppGrouping::describe(const ProcSample& sample,
                                                       const std::optional<std::string>& path,
                                                       bool isMain, bool isBrowser)
{
    const auto arguments =
        m_resolver->cachedArguments(sample.pid, sample.startTicks, path, sample.uid);
    auto [role, detail] =
        ProcessRoleClassifier::classify(path.value_or(sample.name), arguments, isBrowser);
    // The classifier's role stands for the main row; other rows it calls main are helpers
    // that run a program of their own inside the application.
    if (!isMain && role == ProcessRole::main) {
        role = ProcessRole::helper;
        detail = path ? nestedBundleName(*path) : std::nullopt;
    }
    // The kernel's command name may be cut at 15 characters: the executable, or else the
    // arguments read above, name the program in full.
    const auto naming =
        arguments.empty() && LinuxProcessIdentityResolver::needsArguments(sample.name, path)
            ? m_resolver->namingArguments(sample.pid, sample.startTicks, path, sample.uid)
            : arguments;
    Described out{role, std::move(detail), std::nullopt,
                  LinuxProcessIdentityResolver::programName(sample.name, path, naming)};
    if (!arguments.empty()) {
        std::string line = arguments[0];
        for (std::size_t i = 1; i < arguments.size(); ++i)
            line += " " + arguments[i];
        out.commandLine = firstCharacters(line, commandLineLimit);
    }
    return out;
}

std::vector<std::int32_t>
LinuxAppGrouping::withTheirApplications(const std::vector<std::int32_t>& pids)
{
    const std::set<std::int32_t> seeds(pids.begin(), pids.end());
    if (seeds.empty())
        return {};
    // A seed is kept only when it is the person's too: a copy of the program that another of
    // their logins runs, or another account, is not theirs to quit.
    std::set<std::int32_t> out;
    std::vector<std::pair<std::int32_t, std::string>> keyed;
    std::set<std::string> keys;
    for (const auto& sample : m_sampler->sampleProcesses()) {
        if (!m_own->owns(sample))
            continue;
        if (seeds.count(sample.pid))
            out.insert(sample.pid);
        const auto path = m_resolver->executablePath(sample.pid, sample.startTicks, sample.image);
        auto key = m_resolver
                       ->identity(sample.pid, sample.startTicks, sample.name, path,
                                  {sample.ppid, sample.uid})
                       .key;
        // A program of no installed application ("proc:" and its name) is no application to
        // widen: every other process of that name would come with it.
        if (seeds.count(sample.pid) && !key.starts_with("proc:"))
            keys.insert(key);
        keyed.emplace_back(sample.pid, std::move(key));
    }
    for (const auto& [pid, key] : keyed)
        if (keys.count(key))
            out.insert(pid);
    return {out.begin(), out.end()};
}

std::vector<ProcessTarget> LinuxAppGrouping::members(const AppProcessGroup& group) const
{
    std::vector<ProcessTarget> targets{{*group.mainPID, std::nullopt}};
    for (const auto& process : group.processes) {
        if (process.pid == *group.mainPID)
            targets.front().startedAt = process.startedAt;
        else if (process.isTerminable)
            targets.push_back({process.pid, process.startedAt});
    }
    if (group.totalProcessCount > group.processCount()) {
        std::lock_guard lock(m_unlistedLock);
        if (const auto it = m_unlisted.find(group.id); it != m_unlisted.end())
            for (const auto& target : it->second)
                if (std::none_of(targets.begin(), targets.end(),
                                 [&](const ProcessTarget& t) { return t.pid == target.pid; }))
                    targets.push_back(target);
    }
    return targets;
}

void LinuxAppGrouping::quitApp(const AppProcessGroup& group)
{
    if (!group.mainPID)
        throw VitalsError::noRootProcess(group.appName);
    // Every process is reached, not the main one alone: two windows of one program are two
    // instances, and one of them ending does not end the other. A process that ends with its
    // parent is simply gone by the time it is reached.
    const auto targets = members(group);
    if (m_quitter)
        m_quitter->quit(group.bundleID, targets, group.appName);
    else
        m_controller->terminateEach(targets);
}

void LinuxAppGrouping::forceQuitApp(const AppProcessGroup& group)
{
    if (!group.mainPID)
        throw VitalsError::noRootProcess(group.appName);
    try {
        m_controller->forceTerminateEach(members(group));
    } catch (const VitalsError& error) {
        if (error.kind() != VitalsError::Kind::killFailed)
            throw;
        throw VitalsError::forceRefused(group.appName);
    }
}

bool LinuxAppGrouping::canRestorePriority() const
{
    return platform::ProcessControl::mayLowerNiceTo(niceValue(ProcessPriority::normal));
}

std::optional<ProcessPriority> LinuxAppGrouping::priority(std::int32_t pid)
{
    return m_controller->priority(pid);
}

void LinuxAppGrouping::setPrioritySince(ProcessPriority priority, std::int32_t pid,
                                        std::optional<Date> startedAt)
{
    m_controller->setPriority(priority, pid, startedAt);
}

} // namespace varnelle
