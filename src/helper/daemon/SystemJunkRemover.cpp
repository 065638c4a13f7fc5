#include "helper/daemon/SystemJunkRemover.h"

#include "helper/daemon/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace varnelle {
namespace {

// Adds a count of 512-byte blocks to a byte total, saturating instead of wrapping. The helper
// is built alone, from its own folder, so it keeps this one rule to itself.
std::int64_t addBlocks(std::int64_t total, std::int64_t blocks)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::int64_t bytes = 0;
    if (blocks <= 0)
        return total;
    if (__builtin_mul_overflow(blocks, std::int64_t{512}, &bytes))
        return most;
    std::int64_t out = 0;
    return __builtin_add_overflow(total, bytes, &out) ? most : out;
}

// Names the application has always spared, then the Linux entries whose loss breaks the system
// or loses state: package-manager and linker caches, systemd's private state, journald's
// folder and the login accounting files.
constexpr std::array<std::string_view, 16> kProtectedNames{
    "com.apple.aned", "com.apple.iconservices.store", "CoreSync", "Adobe",
    "com.apple.amp.itmsappledata", "com.apple.appstore",
    // /var/cache
    "apt", "debconf", "ldconfig", "private", "cracklib",
    // /var/log
    "journal", "wtmp", "btmp", "lastlog", "faillog"};

// Deeper folders are left in place rather than holding a descriptor per level without end.
constexpr int kMaxDepth = 256;

UniqueFd openDirectoryAt(int parent, const char* name)
{
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens an absolute path one component at a time, refusing a symlink at every step.
UniqueFd openFolderWithoutLinks(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return {};
    UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 1;
    while (current.valid() && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        if (component == "." || component == "..")
            return {};
        current = openDirectoryAt(current.get(), component.c_str());
    }
    return current;
}

// The names in an open folder, read through a descriptor of its own so the caller's stays
// untouched. Nothing is removed while the listing is open.
std::optional<std::vector<std::string>> listNames(int dirFd)
{
    UniqueFd own(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own.valid())
        return std::nullopt;
    DIR* dir = ::fdopendir(own.get());
    if (dir == nullptr)
        return std::nullopt;
    own.release();
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return names;
}

std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether a top-level symlink resolves to a path strictly inside the folder. Resolution only
// reads; the link itself is what gets removed, never its target.
bool linkStaysInside(int folderFd, const std::string& folderRealPath, const std::string& name)
{
    char resolved[PATH_MAX];
    const std::string linkPath = descriptorPath(folderFd) + "/" + name;
    if (::realpath(linkPath.c_str(), resolved) == nullptr)
        return false;
    const std::string prefix = folderRealPath == "/" ? "/" : folderRealPath + "/";
    return std::strncmp(resolved, prefix.c_str(), prefix.size()) == 0 &&
           std::strlen(resolved) > prefix.size();
}

// Whether the open `fd` is the root of a mount. A bind mount of the same file system keeps the
// device number, so only the kernel's mount-root attribute tells it from a plain folder or file.
bool isMountRoot(int fd)
{
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, 0, &st) != 0)
        return true; // unknown: treat as another file system and leave it
    return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

std::optional<std::string> realPathOf(int fd)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(descriptorPath(fd).c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace

std::set<FileKey> filesHeldOpen(dev_t device)
{
    std::set<FileKey> held;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return held;
    while (const dirent* process = ::readdir(proc)) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9')
            continue;
        const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (fds == nullptr)
            continue;
        while (const dirent* fd = ::readdir(fds)) {
            struct stat st {};
            if (fd->d_name[0] == '.' || ::stat((fdFolder + "/" + fd->d_name).c_str(), &st) != 0)
                continue;
            if (S_ISREG(st.st_mode) && st.st_dev == device)
                held.emplace(st.st_dev, st.st_ino);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return held;
}

FolderClearer::FolderClearer(dev_t device, FolderPolicy policy, std::set<FileKey> heldOpen)
    : m_device(device), m_policy(policy), m_heldOpen(std::move(heldOpen))
{
}

void FolderClearer::emptyInPlace(int parentFd, const std::string& name, const struct stat& seen)
{
    const UniqueFd fd(::openat(parentFd, name.c_str(),
                               O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat before {};
    if (!fd.valid() || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_dev != seen.st_dev || before.st_ino != seen.st_ino)
        return;
    // A file with another name, or one mounted over this name, may be any file of the system
    // (a hard link to /etc/shadow): only a file whose one name is this entry is emptied.
    if (before.st_nlink != 1 || isMountRoot(fd.get()))
        return;
    struct stat after {};
    if (::ftruncate(fd.get(), 0) != 0 || ::fstat(fd.get(), &after) != 0)
        return;
    const std::int64_t freed = static_cast<std::int64_t>(before.st_blocks) - after.st_blocks;
    if (freed > 0)
        m_bytes = addBlocks(m_bytes, freed);
}

bool FolderClearer::removeEntry(int parentFd, const std::string& name, const struct stat& seen,
                                int depth)
{
    if (seen.st_dev != m_device)
        return false; // a mount point: another file system is never entered or removed
    if (!S_ISDIR(seen.st_mode)) {
        if (m_policy == FolderPolicy::keepFolders && S_ISREG(seen.st_mode) &&
            m_heldOpen.count({seen.st_dev, seen.st_ino}) != 0) {
            emptyInPlace(parentFd, name, seen);
            return false;
        }
        // Held while its name goes, to learn whether this was the file's last name: a file
        // that keeps a name elsewhere frees nothing and is not counted.
        const UniqueFd held(::openat(parentFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat before {};
        if (!held.valid() || ::fstat(held.get(), &before) != 0 || before.st_dev != seen.st_dev ||
            before.st_ino != seen.st_ino)
            return false; // swapped since it was looked at
        if (::unlinkat(parentFd, name.c_str(), 0) != 0)
            return false;
        struct stat after {};
        if (::fstat(held.get(), &after) == 0 && after.st_nlink == 0)
            count(before);
        return true;
    }
    if (depth >= kMaxDepth)
        return false;
    const UniqueFd fd = openDirectoryAt(parentFd, name.c_str());
    if (!fd.valid())
        return false; // swapped for a symlink since it was looked at, or unreadable
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino)
        return false; // swapped for another folder since it was looked at
    if (isMountRoot(fd.get()))
        return false; // a bind mount: what it shows lives elsewhere
    clearContents(fd.get(), depth + 1);
    if (m_policy == FolderPolicy::keepFolders)
        return false;
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0)
        return false;
    count(seen);
    return true;
}

void FolderClearer::clearContents(int dirFd, int depth)
{
    const auto names = listNames(dirFd);
    if (!names)
        return;
    for (const auto& name : *names) {
        struct stat seen {};
        if (::fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        removeEntry(dirFd, name, seen, depth);
    }
}

void FolderClearer::count(const struct stat& st)
{
    m_bytes = addBlocks(m_bytes, static_cast<std::int64_t>(st.st_blocks));
}

FolderPolicy folderPolicy(PrivilegedCleanupCategory category)
{
    return category == PrivilegedCleanupCategory::systemLogs ? FolderPolicy::keepFolders
                                                             : FolderPolicy::removeFolders;
}

bool isProtectedName(std::string_view name)
{
    for (const auto protectedName : kProtectedNames)
        if (protectedName == name)
            return true;
    return false;
}

SystemJunkReply clearFolder(const std::string& directory, FolderPolicy policy)
{
    const SystemJunkReply unreadable{0, "Couldn't read " + directory + "."};
    const UniqueFd folder = openFolderWithoutLinks(directory);
    struct stat folderStat {};
    if (!folder.valid() || ::fstat(folder.get(), &folderStat) != 0)
        return unreadable;
    const auto names = listNames(folder.get());
    const auto folderRealPath = realPathOf(folder.get());
    if (!names || !folderRealPath)
        return unreadable;
    // Nothing in it can go: saying so beats a clear of zero bytes that looks like success.
    struct statvfs volume {};
    if (::fstatvfs(folder.get(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        return {0, "Couldn't clear " + directory + " because it is read-only."};

    FolderClearer clear(folderStat.st_dev, policy,
                        policy == FolderPolicy::keepFolders ? filesHeldOpen(folderStat.st_dev)
                                                            : std::set<FileKey>{});
    for (const auto& name : *names) {
        if (isProtectedName(name))
            continue;
        struct stat seen {};
        if (::fstatat(folder.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(seen.st_mode) && !linkStaysInside(folder.get(), *folderRealPath, name))
            continue;
        clear.removeEntry(folder.get(), name, seen, 0);
    }
    return {clear.bytes(), std::nullopt};
}

SystemJunkReply removeSystemJunk(std::string_view rawCategory, const HelperDaemonConfig& config)
{
    const auto category = privilegedCleanupCategoryFromRaw(rawCategory);
    if (!category)
        return {0, "Unknown category."};
    return clearFolder(config.folder(*category), folderPolicy(*category));
}

} // namespace varnelle
