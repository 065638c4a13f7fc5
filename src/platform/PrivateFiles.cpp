/*
 * Replaces a file through a temporary one in the same folder, and builds chains of private
 * folders. Once the temporary exists, a step that fails removes it and throws with the errno of
 * that step.
 */
#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace varnelle::platform {

namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         FlushToDisk flush)
{
    std::random_device random;
    // For "a.json" this is ".a.json.tmp" and a random number, in the same folder because rename
    // cannot cross file systems.
    const auto temp =
        file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(random()));
    // O_EXCL refuses a name that already exists, a symbolic link included.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throwErrno("cannot create " + temp.string());
    size_t written = 0;
    // A write may take fewer bytes than asked: after 4096 of 10000, the next starts at 4096 with
    // 5904 left.
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // close and unlink may change errno, which throwErrno reads.
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            throwErrno("cannot write " + temp.string());
        }
        written += size_t(n);
    }
    if ((flush == FlushToDisk::yes && ::fsync(fd) != 0) || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        throwErrno("cannot flush " + temp.string());
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        throwErrno("cannot replace " + file.string());
    }
}

void makePrivateDirectories(const std::filesystem::path& directory)
{
    std::filesystem::path built;
    for (const auto& part : directory) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) == 0)
            continue;
        if (errno != EEXIST)
            throwErrno("cannot create " + built.string());
    }
    // mkdir also reports EEXIST for a plain file, so the last part is checked to be a folder.
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0)
        throwErrno("cannot read " + directory.string());
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        throwErrno("not a folder: " + directory.string());
    }
}

} // namespace varnelle::platform
