/*
 * Ties a process id to the installed program through its /proc exe link, answering false at the
 * first mismatch or failed call.
 */
#include "helper/daemon/ClientCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace varnelle {

bool isTrustedClientExecutable(pid_t pid, const std::string& expectedPath, uid_t owner)
{
    if (pid <= 0 || expectedPath.empty())
        return false;
    const std::string exeLink = "/proc/" + std::to_string(pid) + "/exe";

    // A replaced or deleted program reads back with a different path (" (deleted)" appended).
    char target[PATH_MAX];
    // readlink writes no terminator, so the returned length bounds the string.
    const ssize_t length = ::readlink(exeLink.c_str(), target, sizeof target - 1);
    if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != expectedPath)
        return false;

    struct stat running {};
    struct stat installed {};
    // stat follows the exe link to the running file; the installed path is not followed, so a
    // symlink there fails S_ISREG.
    if (::stat(exeLink.c_str(), &running) != 0 ||
        ::fstatat(AT_FDCWD, expectedPath.c_str(), &installed, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(installed.st_mode) || running.st_dev != installed.st_dev ||
        running.st_ino != installed.st_ino)
        return false;
    // Mode 0755 passes; 0775 fails on the group write bit.
    return installed.st_uid == owner && (installed.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace varnelle
