/*
 * Finds files whose content repeats and returns the copies beyond the first of each set.
 * Candidates pass through three narrowing stages: equal size, equal digest of the opening bytes,
 * then equal digest under the full read, so most of the reading is spent on files that still have
 * a possible twin. Each digest stage runs in digests(), where helper threads hash while the
 * calling thread reports progress and polls for a stop. The stages pass indices into the caller's
 * entries, and OrderedGroups keeps those in walk order, which decides the copy that stays.
 */
#include "engine/DuplicateFinder.h"

#include "engine/FileDigest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {

namespace {

constexpr unsigned kMaxThreads = 4;

// Groups of indices that share a key, in the order each key was first met.
template <typename Key> class OrderedGroups {
public:
    void add(const Key& key, std::size_t index)
    {
        // The current group count becomes the slot of a new key. Adding keys 7, 9, 7 with indices
        // 0, 1, 2 gives the groups {0, 2} and {1}.
        auto [it, added] = m_slots.try_emplace(key, m_groups.size());
        if (added)
            m_groups.emplace_back();
        m_groups[it->second].push_back(index);
    }
    const std::vector<std::vector<std::size_t>>& groups() const { return m_groups; }

private:
    // Holds positions, not pointers, because m_groups moves its elements as it grows.
    std::map<Key, std::size_t> m_slots;
    std::vector<std::vector<std::size_t>> m_groups;
};

// Opens the walked file if it is still the same regular file (device and inode).
int openSame(const FileEntry& entry)
{
    // O_NOFOLLOW refuses a symlink put in the file's place, and O_NONBLOCK keeps the open from
    // hanging on a FIFO put there.
    const int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    // An entry with inode 0 has no identity to compare, so it need only be a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (entry.inode != 0 && (static_cast<std::uint64_t>(st.st_dev) != entry.device ||
                              static_cast<std::uint64_t>(st.st_ino) != entry.inode))) {
        ::close(fd);
        return -1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Digests of the listed files, worked out on a few threads. The calling thread reports each
// file to the context in list order as its digest is ready, and watches for a stop request;
// on a stop the helpers abandon their files between chunks and `stopped` is set. A file that
// cannot be opened, or was abandoned, has no digest.
std::vector<std::optional<std::string>> digests(WalkContext& context,
                                                const std::vector<FileEntry>& entries,
                                                const std::vector<std::size_t>& indices,
                                                std::int64_t limit, std::size_t chunk,
                                                bool& stopped)
{
    const std::size_t count = indices.size();
    std::vector<std::optional<std::string>> results(count);
    // Tells a file that ended without a digest from one still being worked on; read and written
    // under the lock.
    std::vector<char> done(count, 0);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> halt{false};

    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= count)
                return;
            std::optional<std::string> digest;
            // After a halt the remaining indices are still claimed and marked done, but without
            // opening their files.
            if (!halt.load()) {
                const int fd = openSame(entries[indices[k]]);
                if (fd >= 0) {
                    digest = FileDigest::ofDescriptor(fd, FileDigest::Algorithm::sha256, limit,
                                                      chunk, [&] { return halt.load(); });
                    ::close(fd);
                }
            }
            std::lock_guard guard(lock);
            results[k] = std::move(digest);
            done[k] = 1;
            ready.notify_all();
        }
    };

    // hardware_concurrency() may return 0. Without at least one helper the loop below would wait
    // for a digest that never comes.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>(count, std::min(kMaxThreads, hardware));
    // Declared after what the helpers refer to, so the threads are joined before any of it is
    // destroyed.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < helpers; ++t)
        threads.emplace_back(work);

    for (std::size_t k = 0; k < count; ++k) {
        context.progress(entries[indices[k]].path);
        if (context.stopRequested()) {
            halt = true;
            stopped = true;
            break;
        }
        std::unique_lock guard(lock);
        while (!done[k]) {
            // A stop request does not signal this condition, so the wait ends at least every 50 ms
            // to look for one.
            ready.wait_for(guard, std::chrono::milliseconds(50));
            if (!done[k] && context.stopRequested()) {
                halt = true;
                stopped = true;
                break;
            }
        }
        if (stopped)
            break;
    }
    halt = halt || stopped;
    // The join must come before the results are touched without the lock, since helpers may still
    // be writing theirs.
    threads.clear(); // joins
    if (stopped)
        for (auto& r : results)
            r.reset();
    return results;
}

} // namespace

std::vector<FileEntry> DuplicateFinder::surplusCopies(const std::vector<FileEntry>& entries)
{
    std::vector<FileEntry> result;

    // Candidates by size, each file once however many names it was met under.
    OrderedGroups<std::int64_t> bySize;
    // Hard links share a device and inode, and removing one of them frees no space, so later names
    // are left out.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seenFiles;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.size < kMinimumBytes || entry.isDirectory)
            continue;
        if (entry.inode != 0 && !seenFiles.insert({entry.device, entry.inode}).second)
            continue;
        bySize.add(entry.size, i);
    }

    if (m_context.stopRequested())
        return result;
    for (const auto& sameSize : bySize.groups()) {
        if (sameSize.size() < 2)
            continue;

        bool stopped = false;
        OrderedGroups<std::string> byPrefix;
        const auto prefixes = digests(m_context, entries, sameSize, kPrefixBytes, kPrefixBytes,
                                      stopped);
        // Sets completed before the stop are still returned.
        if (stopped)
            return result;
        // Position k means the same file in prefixes and sameSize. A file without a digest joins
        // no group and so is never called a copy.
        for (std::size_t k = 0; k < sameSize.size(); ++k)
            if (prefixes[k])
                byPrefix.add(*prefixes[k], sameSize[k]);

        for (const auto& samePrefix : byPrefix.groups()) {
            if (samePrefix.size() < 2)
                continue;
            const auto full = digests(m_context, entries, samePrefix, -1, kChunkBytes, stopped);
            if (stopped)
                return result;
            OrderedGroups<std::string> byContent;
            for (std::size_t k = 0; k < samePrefix.size(); ++k)
                if (full[k])
                    byContent.add(*full[k], samePrefix[k]);
            // Starts at 1 so that the first file met stays: identical entries 0, 4 and 6 yield 4
            // and 6.
            for (const auto& identical : byContent.groups())
                for (std::size_t k = 1; k < identical.size(); ++k)
                    result.push_back(entries[identical[k]]);
        }
    }
    return result;
}

} // namespace varnelle
