// Slows a program's walk through one folder, loaded into it with LD_PRELOAD: each folder opened
// inside VARNELLE_SLOW_FOLDERS (that folder included) takes VARNELLE_SLOW_FOLDER_MS milliseconds
// longer to open, as on a slow disk. A scan of a small home then lasts as long as a test that
// works during the scan needs, on a quick machine as on a loaded one. Without both variables it
// only forwards.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Slowing {
    std::string folder;
    std::chrono::milliseconds delay{0};
};

const Slowing& slowing()
{
    static const Slowing s = [] {
        Slowing made;
        const char* folder = std::getenv("VARNELLE_SLOW_FOLDERS");
        const char* ms = std::getenv("VARNELLE_SLOW_FOLDER_MS");
        if (folder && *folder && ms && *ms) {
            made.folder = folder;
            while (made.folder.size() > 1 && made.folder.back() == '/')
                made.folder.pop_back();
            made.delay = std::chrono::milliseconds(std::strtol(ms, nullptr, 10));
        }
        return made;
    }();
    return s;
}

// The folder a descriptor is open on, or the working folder for AT_FDCWD; empty if unknown.
std::string folderOf(int dirFd)
{
    char buffer[4096];
    if (dirFd == AT_FDCWD)
        return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    const ssize_t n = ::readlink(link, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

bool inSlowFolder(int dirFd, const char* path)
{
    const Slowing& s = slowing();
    if (s.folder.empty() || !path)
        return false;
    const std::string full = path[0] == '/' ? std::string(path) : folderOf(dirFd) + '/' + path;
    return full.compare(0, s.folder.size(), s.folder) == 0 &&
           (full.size() == s.folder.size() || full[s.folder.size()] == '/');
}

using OpenAt = int (*)(int, const char*, int, ...);

int openSlowly(const char* name, int dirFd, const char* path, int flags, mode_t mode)
{
    static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, name));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    if ((flags & O_DIRECTORY) && inSlowFolder(dirFd, path)) {
        const int saved = errno;
        std::this_thread::sleep_for(slowing().delay);
        errno = saved;
    }
    return real(dirFd, path, flags, mode);
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

extern "C" int openat(int dirFd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openSlowly("openat", dirFd, path, flags, mode);
}

extern "C" int openat64(int dirFd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openSlowly("openat64", dirFd, path, flags, mode);
}
