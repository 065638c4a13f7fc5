/*
 * Builds a file's identity from its status and later checks whether a name still leads to that
 * file. Device, inode and stamp are compared first, as they cost no extra system call; a stamp
 * with a fraction of a second settles the matter. For a whole-second stamp the inode's generation
 * number is read as well, through generationOf(), which has to open the file.
 */
#include "platform/FileIdentity.h"

#include "platform/SystemError.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {

namespace {

std::optional<std::uint64_t> generationOf(int dirFd, const char* name, std::uint64_t device,
                                          std::uint64_t inode)
{
    struct stat before {};
    if (::fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    // Opening a device could start it, a pipe could wait for a writer: only plain files and
    // folders are opened, read-only, without touching their access time where that is
    // allowed.
    if (!S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode))
        return std::nullopt;
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = retryOnInterrupt([&] { return ::openat(dirFd, name, flags | O_NOATIME); });
    // Linux refuses O_NOATIME with EPERM to a caller who neither owns the file nor has the
    // privilege, so the open is repeated without it.
    if (fd < 0 && errno == EPERM)
        fd = retryOnInterrupt([&] { return ::openat(dirFd, name, flags); });
    if (fd < 0)
        return std::nullopt;
    std::optional<std::uint64_t> generation;
    struct stat opened {};
    // The kernel writes an int; the buffer is wider so no file system can write past it.
    long number = 0;
    // Status and number come from the same descriptor, so a file swapped in after the first look
    // cannot lend its generation to the expected inode.
    if (::fstat(fd, &opened) == 0 && opened.st_dev == device && opened.st_ino == inode &&
        ::ioctl(fd, FS_IOC_GETVERSION, &number) == 0)
        generation = static_cast<std::uint64_t>(number);
    ::close(fd);
    return generation;
}

} // namespace

std::optional<std::uint64_t> inodeGenerationAt(int dirFd, const std::string& name,
                                               std::uint64_t device, std::uint64_t inode)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    return generationOf(dirFd, name.c_str(), device, inode);
}

std::optional<std::uint64_t> inodeGeneration(const std::filesystem::path& path,
                                             std::uint64_t device, std::uint64_t inode)
{
    if (!path.is_absolute())
        return std::nullopt;
    return generationOf(AT_FDCWD, path.c_str(), device, inode);
}

FileIdentity FileIdentity::of(const DirectoryEntry& entry, int dirFd, const std::string& name)
{
    FileIdentity identity{entry.device, entry.inode, entry.identityStamp(), std::nullopt};
    // A stamp of 5'000'000'000 has no remainder below the second and needs the generation;
    // 5'000'000'123 does without, which saves opening the file.
    if (!stampTellsApart(identity.stamp))
        identity.generation = inodeGenerationAt(dirFd, name, entry.device, entry.inode);
    return identity;
}

FileIdentity FileIdentity::of(const DirectoryEntry& entry, const std::filesystem::path& path)
{
    FileIdentity identity{entry.device, entry.inode, entry.identityStamp(), std::nullopt};
    if (!stampTellsApart(identity.stamp))
        identity.generation = inodeGeneration(path, entry.device, entry.inode);
    return identity;
}

bool FileIdentity::isEntryAt(int dirFd, const std::string& name, const DirectoryEntry& entry) const
{
    if (!canTellApart() || !matches(entry))
        return false;
    if (stampTellsApart(stamp))
        return true;
    // The canTellApart() check above guarantees a stored generation here, so a failed read
    // compares unequal. Without it, two missing numbers would count as the same file.
    return inodeGenerationAt(dirFd, name, device, inode) == generation;
}

bool FileIdentity::isEntry(const std::filesystem::path& path, const DirectoryEntry& entry) const
{
    if (!canTellApart() || !matches(entry))
        return false;
    if (stampTellsApart(stamp))
        return true;
    return inodeGeneration(path, device, inode) == generation;
}

} // namespace varnelle::platform
