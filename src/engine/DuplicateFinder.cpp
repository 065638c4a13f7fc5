#include "engine/DuplicateFinder.h"

#include "engine/FileDigest.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {

namespace {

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

} // namespace

std::vector<FileEntry> DuplicateFinder::surplusCopies(const std::vector<FileEntry>& entries)
{
    std::vector<FileEntry> result;

    // Candidates by size, each file once however many names it was met under.
    OrderedGroups<std::int64_t> bySize;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seenFiles;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.size < kMinimumBytes || entry.isDirectory)
            continue;
        if (entry.inode != 0 && !seenFiles.insert({entry.device, entry.inode}).second)
            continue;
        bySize.add(entry.size, i);
    }

    auto stopped = [this] { return m_context.stopRequested(); };
    for (const auto& sameSize : bySize.groups()) {
        if (sameSize.size() < 2)
            continue;

        OrderedGroups<std::string> byPrefix;
        for (auto index : sameSize) {
            m_context.progress(entries[index].path);
            if (stopped())
                return result;
            const int fd = openSame(entries[index]);
            if (fd < 0)
                continue;
            auto digest = FileDigest::ofDescriptor(fd, FileDigest::Algorithm::sha256,
                                                   kPrefixBytes, kPrefixBytes);
            ::close(fd);
            if (digest)
                byPrefix.add(*digest, index);
        }

        for (const auto& samePrefix : byPrefix.groups()) {
            if (samePrefix.size() < 2)
                continue;
            OrderedGroups<std::string> byContent;
            for (auto index : samePrefix) {
                m_context.progress(entries[index].path);
                if (stopped())
                    return result;
                const int fd = openSame(entries[index]);
                if (fd < 0)
                    continue;
                auto digest = FileDigest::ofDescriptor(fd, FileDigest::Algorithm::sha256, -1,
                                                       kChunkBytes, stopped);
                ::close(fd);
                if (digest)
                    byContent.add(*digest, index);
            }
            for (const auto& identical : byContent.groups())
                for (std::size_t k = 1; k < identical.size(); ++k)
                    result.push_back(entries[identical[k]]);
        }
    }
    return result;
}

} // namespace varnelle
