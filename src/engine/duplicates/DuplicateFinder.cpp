#include "engine/duplicates/DuplicateFinder.h"

#include "engine/duplicates/FileDigest.h"
#include "platform/Processors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {

namespace {

constexpr unsigned kMaxThreads = 8;
// The end of a file compared before the whole: enough to tell apart most files that share
// their start, small enough to cost little.
constexpr std::int64_t kEndBytes = 65'536;
// The most files of one group compared byte for byte; a larger group is told apart by digests.
constexpr std::size_t kComparedGroupFiles = 8;

// Groups of indices that share a key, in the order each key was first met.
template <typename Key> class OrderedGroups {
public:
    void add(const Key& key, std::size_t index)
    {
        auto [it, added] = m_slots.try_emplace(key, m_groups.size());
        if (added)
            m_groups.emplace_back();
        m_groups[it->second].push_back(index);
    }
    const std::vector<std::vector<std::size_t>>& groups() const { return m_groups; }

private:
    std::map<Key, std::size_t> m_slots;
    std::vector<std::vector<std::size_t>> m_groups;
};

// Opens the walked file if it is still the same regular file (device and inode).
int openSame(const FileEntry& entry)
{
    const int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (entry.inode != 0 && (static_cast<std::uint64_t>(st.st_dev) != entry.device ||
                              static_cast<std::uint64_t>(st.st_ino) != entry.inode))) {
        ::close(fd);
        return -1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Which part of a file a digest covers.
enum class Span { start, end, whole };

// Runs `work(k, halt)` for k in [0, count) on a few threads. The calling thread reports the
// paths of each item to the context in list order as its result is ready, and watches for a
// stop request; on a stop the helpers abandon their items (`halt` is set, and `work` returns
// early, its result unused), and `settled` tells how many items from the start of the list
// were finished before it.
template <typename Result, typename Work, typename Paths>
std::vector<Result> inParallel(WalkContext& context, std::size_t count, const Paths& paths,
                               const Work& work, std::size_t& settled)
{
    bool stopped = false;
    settled = 0;
    std::vector<Result> results(count);
    std::vector<char> done(count, 0);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> halt{false};

    auto run = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= count)
                return;
            Result result{};
            if (!halt.load())
                result = work(k, halt);
            std::lock_guard guard(lock);
            results[k] = std::move(result);
            done[k] = 1;
            ready.notify_all();
        }
    };

    const std::size_t helpers =
        std::min<std::size_t>(count, std::min(kMaxThreads, platform::usableProcessors()));
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < helpers; ++t)
        threads.emplace_back(run);

    for (std::size_t k = 0; k < count; ++k) {
        paths(k, [&](const std::string& path) { context.progress(path); });
        if (context.stopRequested()) {
            halt = true;
            stopped = true;
            break;
        }
        std::unique_lock guard(lock);
        while (!done[k]) {
            ready.wait_for(guard, std::chrono::milliseconds(50));
            if (!done[k] && context.stopRequested()) {
                halt = true;
                stopped = true;
                break;
            }
        }
        if (stopped)
            break;
        settled = k + 1;
    }
    halt = halt || stopped;
    threads.clear(); // joins
    for (std::size_t k = settled; k < count; ++k)
        results[k] = Result{};
    return results;
}

// Digests of the listed files (see inParallel). A file that cannot be opened has no digest.
std::vector<std::optional<std::string>> digests(WalkContext& context,
                                                const std::vector<FileEntry>& entries,
                                                const std::vector<std::size_t>& indices, Span span,
                                                std::size_t& settled)
{
    const auto paths = [&](std::size_t k, const auto& report) { report(entries[indices[k]].path); };
    const auto work = [&](std::size_t k, const std::atomic<bool>& halt) {
        std::optional<std::string> digest;
        const int fd = openSame(entries[indices[k]]);
        if (fd < 0)
            return digest;
        std::int64_t limit = -1;
        std::size_t chunk = DuplicateFinder::kChunkBytes;
        if (span != Span::whole) {
            limit = span == Span::start ? DuplicateFinder::kPrefixBytes : kEndBytes;
            chunk = static_cast<std::size_t>(limit);
        }
        struct stat st {};
        if (span == Span::end && ::fstat(fd, &st) == 0 && st.st_size > limit)
            ::lseek(fd, st.st_size - limit, SEEK_SET);
        digest = FileDigest::ofDescriptor(fd, FileDigest::Algorithm::sha256, limit, chunk,
                                          [&] { return halt.load(); });
        ::close(fd);
        return digest;
    };
    return inParallel<std::optional<std::string>>(context, indices.size(), paths, work, settled);
}

// Reads up to `length` bytes, fewer only at the end of the data (or a read error, which ends
// the data there, as for a digest).
std::size_t readUpTo(int fd, unsigned char* into, std::size_t length)
{
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, into + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

enum class Comparison { same, different, stopped };

// Whether two open files hold the same bytes, read side by side from where they stand.
Comparison compareContents(int a, int b, const std::atomic<bool>& halt)
{
    thread_local std::vector<unsigned char> left(DuplicateFinder::kChunkBytes);
    thread_local std::vector<unsigned char> right(DuplicateFinder::kChunkBytes);
    for (;;) {
        if (halt.load())
            return Comparison::stopped;
        const auto n = readUpTo(a, left.data(), left.size());
        const auto m = readUpTo(b, right.data(), right.size());
        if (n != m || std::memcmp(left.data(), right.data(), n) != 0)
            return Comparison::different;
        if (n < left.size())
            return Comparison::same;
    }
}

// The sets of identical files in a group of a few files that agree in length and at both
// ends, by comparing each file byte for byte with the first file of each set found so far.
// A file that cannot be opened is in no set; none when stopped.
std::optional<std::vector<std::vector<std::size_t>>>
compareGroup(const std::vector<FileEntry>& entries, const std::vector<std::size_t>& group,
             const std::atomic<bool>& halt)
{
    std::vector<std::vector<std::size_t>> sets;
    for (const auto index : group) {
        const int fd = openSame(entries[index]);
        if (fd < 0)
            continue;
        bool placed = false;
        for (auto& set : sets) {
            const int first = openSame(entries[set.front()]);
            if (first < 0)
                continue;
            const auto comparison = compareContents(first, fd, halt);
            ::close(first);
            if (comparison == Comparison::stopped) {
                ::close(fd);
                return std::nullopt;
            }
            if (comparison == Comparison::same) {
                set.push_back(index);
                placed = true;
                break;
            }
            ::lseek(fd, 0, SEEK_SET);
        }
        ::close(fd);
        if (!placed)
            sets.push_back({index});
    }
    return sets;
}

} // namespace

std::vector<FileEntry> DuplicateFinder::surplusCopies(const std::vector<FileEntry>& entries)
{
    std::vector<FileEntry> result;
    for (const auto& set : identicalSets(entries))
        result.insert(result.end(), set.begin() + 1, set.end());
    return result;
}

std::vector<std::vector<FileEntry>>
DuplicateFinder::identicalSets(const std::vector<FileEntry>& entries)
{
    std::vector<std::vector<FileEntry>> result;

    // Candidates by length, since identical contents have one length whatever blocks they
    // take (a sparse copy matches a full one), each file once however many names it was met
    // under. Whether a copy is worth offering is the caller's to judge by its space on disk.
    OrderedGroups<std::int64_t> bySize;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seenFiles;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.logicalSize < kMinimumBytes || entry.isDirectory)
            continue;
        if (entry.inode != 0 && !seenFiles.insert({entry.device, entry.inode}).second)
            continue;
        bySize.add(entry.logicalSize, i);
    }

    if (m_context.stopRequested())
        return result;

    // Every candidate that shares its size, first by the digest of its start...
    std::vector<std::size_t> prefixList;
    for (const auto& sameSize : bySize.groups())
        if (sameSize.size() > 1)
            prefixList.insert(prefixList.end(), sameSize.begin(), sameSize.end());
    std::size_t settled = 0;
    const auto prefixes = digests(m_context, entries, prefixList, Span::start, settled);
    if (settled < prefixList.size())
        return result;
    OrderedGroups<std::pair<std::int64_t, std::string>> byPrefix;
    for (std::size_t k = 0; k < prefixList.size(); ++k)
        if (prefixes[k])
            byPrefix.add({entries[prefixList[k]].logicalSize, *prefixes[k]}, prefixList[k]);

    // Files that agree at their start but not at their end differ: the ends are compared
    // before any whole file is read.
    std::vector<std::size_t> endList;
    for (const auto& samePrefix : byPrefix.groups())
        if (samePrefix.size() > 1)
            endList.insert(endList.end(), samePrefix.begin(), samePrefix.end());
    const auto ends = digests(m_context, entries, endList, Span::end, settled);
    if (settled < endList.size())
        return result;
    std::map<std::size_t, std::string> endOf;
    for (std::size_t k = 0; k < endList.size(); ++k)
        if (ends[k])
            endOf.emplace(endList[k], *ends[k]);
    OrderedGroups<std::tuple<std::int64_t, std::string, std::string>> byBothEnds;
    for (std::size_t k = 0; k < prefixList.size(); ++k) {
        const auto index = prefixList[k];
        auto end = endOf.find(index);
        if (prefixes[k] && end != endOf.end())
            byBothEnds.add({entries[index].logicalSize, *prefixes[k], end->second}, index);
    }

    // ...then, where the starts agree too, by the whole contents. A group of a few files is
    // compared byte for byte: comparing costs a fraction of a digest, and reads each file once
    // beside the first of its set, which the page cache holds. A larger group is told apart by
    // the digest of each file, so no file is read once for every set the group splits into.
    std::vector<std::vector<std::size_t>> compared;
    std::vector<std::size_t> fullList;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // each group's place in fullList
    std::vector<std::pair<bool, std::size_t>> order; // each group: compared?, its place there
    for (const auto& sameEnds : byBothEnds.groups()) {
        if (sameEnds.size() < 2)
            continue;
        if (sameEnds.size() <= kComparedGroupFiles) {
            order.emplace_back(true, compared.size());
            compared.push_back(sameEnds);
            continue;
        }
        order.emplace_back(false, spans.size());
        spans.emplace_back(fullList.size(), sameEnds.size());
        fullList.insert(fullList.end(), sameEnds.begin(), sameEnds.end());
    }
    using Sets = std::optional<std::vector<std::vector<std::size_t>>>;
    std::size_t comparedSettled = 0;
    const auto comparedSets = inParallel<Sets>(
        m_context, compared.size(),
        [&](std::size_t k, const auto& report) {
            for (const auto index : compared[k])
                report(entries[index].path);
        },
        [&](std::size_t k, const std::atomic<bool>& halt) {
            return compareGroup(entries, compared[k], halt);
        },
        comparedSettled);
    std::vector<std::optional<std::string>> full;
    settled = 0;
    if (comparedSettled == compared.size())
        full = digests(m_context, entries, fullList, Span::whole, settled);

    // A stop keeps the groups that were wholly compared before it, in the order they were met.
    for (const auto& [isCompared, place] : order) {
        std::vector<std::vector<std::size_t>> sets;
        if (isCompared) {
            if (!comparedSets[place])
                continue;
            sets = *comparedSets[place];
        } else {
            const auto [first, length] = spans[place];
            if (first + length > settled)
                continue;
            OrderedGroups<std::string> byContent;
            for (std::size_t k = first; k < first + length; ++k)
                if (full[k])
                    byContent.add(*full[k], fullList[k]);
            sets = byContent.groups();
        }
        for (const auto& identical : sets) {
            if (identical.size() < 2)
                continue;
            auto& set = result.emplace_back();
            for (auto index : identical)
                set.push_back(entries[index]);
        }
    }
    return result;
}

} // namespace varnelle
