// Counts the frames a Qt program puts on the screen, loaded into it with LD_PRELOAD: every
// flush of a window's backing store to the window system is one frame, whoever asked for it.
// The count is kept in the first eight bytes of the file VARNELLE_FRAME_COUNTER names, mapped
// shared, so a bench reads it while the program runs (od -An -t u8 -N8 FILE) and the count
// costs the program no call into the kernel. Without that variable it only forwards.
// VARNELLE_FRAME_REGIONS names a file to which each frame's flushed rectangles are appended,
// one line a frame (monotonic milliseconds, then x,y,width,height of each): where an idle
// window's frames go, to find what repaints more than it must.
#include <QBackingStore>
#include <QRegion>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::uint64_t* frameCounter()
{
    static std::uint64_t* const counter = []() -> std::uint64_t* {
        const char* path = std::getenv("VARNELLE_FRAME_COUNTER");
        if (!path || !*path)
            return nullptr;
        const int file = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (file < 0)
            return nullptr;
        void* mapped = MAP_FAILED;
        if (::ftruncate(file, sizeof(std::uint64_t)) == 0)
            mapped =
                ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        ::close(file);
        return mapped == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(mapped);
    }();
    return counter;
}

std::FILE* regionLog()
{
    static std::FILE* const log = []() -> std::FILE* {
        const char* path = std::getenv("VARNELLE_FRAME_REGIONS");
        return path && *path ? std::fopen(path, "ae") : nullptr;
    }();
    return log;
}

void logRegion(const QRegion& region)
{
    std::FILE* log = regionLog();
    if (!log)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(log, "%lld", static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    for (const QRect& r : region)
        std::fprintf(log, " %d,%d,%d,%d", r.x(), r.y(), r.width(), r.height());
    std::fputc('\n', log);
    std::fflush(log);
}

using Flush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);

} // namespace

// Stands in for Qt's own, found next in the search order, which it calls.
void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset)
{
    static const auto next = reinterpret_cast<Flush>(
        ::dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    if (auto* counter = frameCounter())
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
    logRegion(region);
    if (next)
        next(this, region, window, offset);
}
