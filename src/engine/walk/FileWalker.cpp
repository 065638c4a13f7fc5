#include "engine/walk/FileWalker.h"

#include "core/base/Saturating.h"
#include "engine/walk/ChildSizesAhead.h"
#include "platform/DirectoryReader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {

using platform::DirectoryEntry;
using platform::DirectoryReader;
using platform::EntryDetail;

namespace {

struct Frame {
    DirectoryReader reader;
    std::string path;
    int depth; // depth of this folder below the walk's root
};

} // namespace

std::string FileWalker::join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out += folder;
    out += '/';
    out += name;
    return out;
}

std::int64_t FileWalker::directorySize(const std::string& path)
{
    beginMeasurement();
    return settled(measure(path, false));
}

std::int64_t FileWalker::directoriesSize(const std::vector<std::string>& paths)
{
    beginMeasurement();
    std::int64_t total = 0;
    bool cut = false;
    for (const auto& path : paths) {
        total = saturatingAdd(total, measure(path, false));
        cut = cut || m_cut;
    }
    m_cut = cut;
    return settled(total);
}

void FileWalker::beginMeasurement()
{
    m_cut = false;
    m_kept = 0;
    m_namesSeen.clear();
}

std::int64_t FileWalker::settled(std::int64_t total)
{
    // Only now is it known how many names of each such file lay inside.
    for (const auto& [file, names] : m_namesSeen) {
        if (names.seen < names.names)
            m_kept = saturatingAdd(m_kept, names.bytes);
        else if (m_context.countLinkedBytesOnce(file.first, file.second, names.bytes))
            total = saturatingAdd(total, names.bytes);
    }
    m_namesSeen.clear();
    return total;
}

std::int64_t FileWalker::measure(const std::string& path, bool rootChecked)
{
    m_cut = false;
    if (!rootChecked && m_context.isOutOfScope(path))
        return 0;
    auto root = DirectoryReader::status(path);
    if (!root || !root->hasStatus || root->isSymlink())
        return 0;
    if (!root->isDirectory())
        return fileBytes(*root);
    if (!m_context.canDescend(path, 0)) {
        m_cut = true;
        return 0;
    }
    return measureTree(DirectoryReader::open(path, EntryDetail::status), path);
}

std::int64_t FileWalker::entrySize(const DirectoryReader& folder, const DirectoryEntry& entry,
                                   const std::string& path)
{
    beginMeasurement();
    if (!entry.isSymlink() && !entry.hasStatus)
        m_cut = true;
    if (!entry.hasStatus || entry.isSymlink())
        return 0;
    if (!entry.isDirectory())
        return settled(fileBytes(entry));
    if (!m_context.canDescend(path, 0)) {
        m_cut = true;
        return 0;
    }
    return settled(measureTree(folder.openChild(entry, EntryDetail::status), path));
}

std::int64_t FileWalker::handedOffSize(DirectoryReader folder, const std::string& path, int depth)
{
    beginMeasurement();
    return settled(measureTree(std::move(folder), path, depth, false));
}

std::int64_t FileWalker::fileBytes(const DirectoryEntry& file)
{
    if (file.linkCount > 1 && m_linkedRule == LinkedFiles::countFreed) {
        // Settled when the measurement ends, once it is known whether every name lay inside.
        auto& names = m_namesSeen[{file.device, file.inode}];
        names.names = file.linkCount;
        names.bytes = file.allocatedBytes;
        ++names.seen;
        return 0;
    }
    if (file.linkCount > 1 &&
        !m_context.countLinkedBytesOnce(file.device, file.inode, file.allocatedBytes))
        return 0;
    return file.allocatedBytes;
}

namespace {

// One folder of a size walk: listed through its open reader, or, once closed to keep the
// number of open folders bounded, from the rest of its listing read ahead.
struct SizeFrame {
    std::optional<DirectoryReader> reader;
    std::string name; // in its parent, to open it again
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    int depth = 0;
    bool readAhead = false; // the listing is in `rest`, not in the reader
    bool broken = false;    // the listing broke off while read ahead
    std::vector<DirectoryEntry> rest;
    std::size_t restAt = 0;

    bool isOpen() const { return reader.has_value(); }

    std::optional<DirectoryEntry> next()
    {
        if (!readAhead)
            return reader->next();
        if (restAt == rest.size()) {
            rest = {};
            return std::nullopt;
        }
        return std::move(rest[restAt++]);
    }
    bool listingBroke() const { return readAhead ? broken : reader->error() != 0; }

    // Reads the rest of the listing and closes the folder.
    void close()
    {
        if (!readAhead) {
            while (auto entry = reader->next())
                rest.push_back(std::move(*entry));
            broken = reader->error() != 0;
            readAhead = true;
        }
        reader.reset();
    }
};

} // namespace

std::int64_t FileWalker::measureTree(DirectoryReader reader, const std::string& path, int rootDepth,
                                     bool countRoot)
{
    if (!reader.isOpen()) {
        m_cut = true; // a folder that cannot be read holds more than nothing
        return 0;
    }
    if (reader.isOnPseudoFileSystem())
        return 0;

    // The folder's own blocks count too, as du counts them.
    std::int64_t total = countRoot ? reader.self().allocatedBytes : 0;
    int sinceProgress = 0;
    std::vector<SizeFrame> stack;
    std::size_t open = 1;
    {
        SizeFrame root;
        root.device = reader.self().device;
        root.inode = reader.self().inode;
        root.reader.emplace(std::move(reader));
        root.path = path;
        root.depth = rootDepth;
        stack.push_back(std::move(root));
    }
    // Opens the closed frame `index` again from its nearest open ancestor, name by name, each
    // folder still the one listed; the root is never closed. Only the frame stays open.
    const auto reopen = [&](std::size_t index) {
        std::size_t from = index;
        while (!stack[from - 1].isOpen())
            --from;
        bool same = true;
        std::size_t i = from;
        for (; i <= index && same; ++i) {
            auto opened = DirectoryReader::openAt(stack[i - 1].reader->fd(), stack[i].name);
            same = opened.isOpen() && opened.self().device == stack[i].device &&
                   opened.self().inode == stack[i].inode;
            if (same)
                stack[i].reader.emplace(std::move(opened));
        }
        for (std::size_t j = from; j < i; ++j)
            if (j != index || !same)
                stack[j].reader.reset();
        if (same)
            ++open;
        return same;
    };
    std::string child;
    while (!stack.empty()) {
        if (m_context.stopRequested()) {
            m_cut = true;
            return total;
        }
        SizeFrame& frame = stack.back();
        auto entry = frame.next();
        if (!entry) {
            if (frame.listingBroke())
                m_cut = true;
            if (frame.isOpen())
                --open;
            stack.pop_back();
            continue;
        }
        if (++sinceProgress == kProgressEntries) {
            sinceProgress = 0;
            m_context.progress(frame.path);
        }
        // Built in a buffer kept across entries: most entries are files, whose path is
        // needed only for this check.
        child.assign(frame.path);
        if (child.empty() || child.back() != '/')
            child += '/';
        child += entry->name;
        if (m_context.isOutOfScopeByPath(child))
            continue;
        if (!entry->hasStatus) {
            // Unreadable entries add nothing, and leave the figure a lower bound.
            m_cut = true;
            continue;
        }
        if (!entry->isDirectory()) {
            total = saturatingAdd(total, fileBytes(*entry));
            continue;
        }
        if (entry->isMountPoint)
            continue; // another file system is measured as its own root, never inside
        const int depth = frame.depth + 1;
        if (!m_context.canDescend(child, depth)) {
            m_cut = true;
            continue;
        }
        total = saturatingAdd(total, entry->allocatedBytes);
        if (!frame.isOpen() && !reopen(stack.size() - 1)) {
            m_cut = true; // the folder was replaced since it was listed
            continue;
        }
        auto sub = frame.reader->openChild(*entry);
        if (!sub.isOpen()) {
            m_cut = true;
            continue;
        }
        if (m_context.handOff(sub, child, depth))
            continue;
        if (open == kOpenFolders) {
            // The shallowest open folder below the root is read to its end and closed.
            for (std::size_t i = 1; i < stack.size(); ++i) {
                if (stack[i].isOpen()) {
                    stack[i].close();
                    --open;
                    break;
                }
            }
        }
        SizeFrame next;
        next.device = sub.self().device;
        next.inode = sub.self().inode;
        next.reader.emplace(std::move(sub));
        next.name = std::move(entry->name);
        next.path = child;
        next.depth = depth;
        stack.push_back(std::move(next)); // `frame` is not used past here
        ++open;
    }
    return total;
}

void FileWalker::forEachChild(const std::string& folder, const Yield& yield, const Skip& skip)
{
    if (m_context.isOutOfScope(folder))
        return;
    auto reader = DirectoryReader::open(folder, EntryDetail::status);
    if (!reader.isOpen())
        return;
    std::vector<DirectoryEntry> children;
    while (auto entry = reader.next())
        children.push_back(std::move(*entry));

    for (const auto& child : children) {
        const std::string path = join(folder, child.name);
        m_context.progress(path);
        if (m_context.stopRequested())
            return;
        if (skip && skip(child.name, path))
            continue;
        if (isOutOfScope(child, path))
            continue;
        if (child.isSymlink())
            continue; // a link measures nothing and is never listed
        const std::int64_t size = childSize(folder, reader, child, path);
        // A child that frees nothing but whose files other names keep is still listed, with
        // the reason it frees nothing.
        if (size <= 0 && m_kept <= 0)
            continue;
        FileEntry entry{path,
                        size,
                        child.modified,
                        child.device,
                        child.inode,
                        child.isDirectory(),
                        child.size,
                        child.identityStamp(),
                        child.isDirectory() ? 1 : std::max<std::uint64_t>(child.linkCount, 1),
                        m_kept};
        if (!yield(entry))
            return;
    }
}

std::int64_t FileWalker::childSize(const std::string& folder, const DirectoryReader& reader,
                                   const DirectoryEntry& child, const std::string& path)
{
    auto ahead =
        m_ahead ? m_ahead->take(folder, child,
                                [this](const std::string& where) { m_context.progress(where); })
                : std::nullopt;
    if (!ahead) {
        // The listing's status is the child's: it is not read a second time by path.
        return entrySize(reader, child, path);
    }
    if (ahead->error)
        std::rethrow_exception(ahead->error);
    m_kept = ahead->keptByOtherNames;
    // What the child shares with the rest of the operation is settled now, in listing order,
    // as it would have been had the child been measured here: a file with several names
    // belongs to the first child that meets it, and a library met inside is reported.
    auto bytes = ahead->bytes;
    for (const auto& file : ahead->linked)
        if (!m_context.countLinkedBytesOnce(file.device, file.inode, file.bytes))
            bytes -= file.bytes;
    for (const auto& library : ahead->libraries)
        m_context.isOutOfScopeByPath(library);
    return bytes;
}

bool FileWalker::isOutOfScope(const DirectoryEntry& entry, const std::string& path)
{
    // A link's device is its own, not that of what it leads to, which the check follows.
    if (entry.hasStatus && !entry.isSymlink())
        return m_context.isOutOfScopeOnDevice(path, entry.device);
    return m_context.isOutOfScope(path);
}

void FileWalker::forEachFile(const std::string& root, int maxDepth, int cap, const Yield& yield)
{
    auto rootStatus = DirectoryReader::status(root);
    if (!rootStatus)
        return;
    if (m_context.isOutOfScope(root))
        return;
    if (!m_context.canDescend(root, 0))
        return;
    auto reader = DirectoryReader::open(root, EntryDetail::status);
    if (!reader.isOpen() || reader.isOnPseudoFileSystem())
        return;

    int yielded = 0;
    std::vector<Frame> stack;
    stack.push_back(Frame{std::move(reader), root, 0});
    while (!stack.empty() && yielded < cap) {
        Frame& frame = stack.back();
        auto entry = frame.reader.next();
        if (!entry) {
            stack.pop_back();
            continue;
        }
        if (entry->isHidden())
            continue;
        const int depth = frame.depth + 1;
        if (depth > maxDepth)
            continue;
        std::string path = join(frame.path, entry->name);
        if (m_context.isOutOfScopeByPath(path))
            continue;
        m_context.progress(path);
        if (m_context.stopRequested())
            return;
        if (!entry->hasStatus)
            continue;
        if (isOutOfScope(*entry, path))
            continue;
        if (entry->isDirectory()) {
            if (entry->isMountPoint || !m_context.canDescend(path, depth))
                continue;
            if (depth < maxDepth) {
                auto sub = frame.reader.openChild(*entry);
                if (sub.isOpen())
                    stack.push_back(Frame{std::move(sub), std::move(path), depth});
            }
            continue;
        }
        if (!entry->isRegularFile())
            continue;
        // Two names of one file are one file: the second would count its space twice.
        if (entry->linkCount > 1 && !m_context.countLinkedFileOnce(entry->device, entry->inode))
            continue;
        ++yielded;
        if (!yield(FileEntry{path, entry->allocatedBytes, entry->modified, entry->device,
                             entry->inode, false, entry->size, entry->identityStamp(),
                             entry->linkCount}))
            return;
    }
}

std::optional<std::string> FileWalker::resolvedRoot(const std::string& path)
{
    auto status = DirectoryReader::status(path);
    if (!status)
        return std::nullopt;
    if (!status->isSymlink())
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

bool FileWalker::isStale(const std::string& path, std::chrono::system_clock::time_point now)
{
    auto status = DirectoryReader::status(path);
    if (!status || !status->hasStatus)
        return false;
    using Clock = std::chrono::system_clock;
    const auto later = std::max(status->modified.value_or(Clock::time_point::min()),
                                status->created.value_or(Clock::time_point::min()));
    if (later == Clock::time_point::min())
        return true;
    return now - later > std::chrono::hours(6);
}

bool FileWalker::isDeletable(const std::string& path)
{
    auto status = DirectoryReader::status(path);
    if (!status || !status->hasStatus)
        return false;
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const auto slash = parent.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    parent = slash == 0 ? std::string("/") : parent.substr(0, slash);
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        return false;
    struct stat folder {};
    if (::stat(parent.c_str(), &folder) != 0)
        return false;
    if ((folder.st_mode & S_ISVTX) == 0)
        return true;
    const uid_t me = ::geteuid();
    return me == 0 || status->uid == me || folder.st_uid == me;
}

} // namespace varnelle
