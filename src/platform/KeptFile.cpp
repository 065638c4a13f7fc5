/*
 * Reads a small file as text, keeping its descriptor open between reads when the file lies in
 * /proc or /sys. A read tries the kept descriptor first, falls back to opening the path, and
 * decides only after a good read whether the new descriptor stays. One mutex covers the
 * descriptor, the process that opened it and the last size, so concurrent reads take turns.
 */
#include "platform/KeptFile.h"

#include "platform/SystemError.h"

#include <algorithm>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace varnelle::platform {
bool KeptFile::onKernelFileSystem(int fd)
{
    struct statfs volume {};
    return ::fstatfs(fd, &volume) == 0 &&
           (volume.f_type == PROC_SUPER_MAGIC || volume.f_type == SYSFS_MAGIC);
}

KeptFile::KeptFile(std::filesystem::path path, bool wholeInOneRead, std::size_t limit)
    : m_path(std::move(path)), m_wholeInOneRead(wholeInOneRead), m_limit(limit)
{
}

KeptFile::~KeptFile()
{
    closeLocked();
}

bool KeptFile::keepsHandle() const
{
    std::lock_guard lock(m_lock);
    return m_fd >= 0;
}

// Expects m_lock to be held, or no other user to be left, as in the destructor. Resetting to -1
// prevents a second close of a number the system may have given out again.
void KeptFile::closeLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<std::string> KeptFile::readFrom(int fd) const
{
    // Room for what the file held last time and then some, so one read most often does.
    std::size_t capacity = std::min(std::max<std::size_t>(m_lastSize * 2, 4096), m_limit);
    std::string out(capacity, '\0');
    std::size_t used = 0;
    while (used < m_limit) {
        if (used == out.size())
            out.resize(std::min(out.size() * 2, m_limit));
        // An explicit offset leaves the descriptor's own position alone, so the next sample starts
        // at byte 0 without a seek.
        const auto got = retryOnInterrupt([&] {
            return ::pread(fd, out.data() + used, out.size() - used, static_cast<off_t>(used));
        });
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
        if (m_wholeInOneRead && used < out.size())
            break;
    }
    out.resize(used);
    return out;
}

std::optional<std::string> KeptFile::read()
{
    std::lock_guard lock(m_lock);
    if (m_fd >= 0 && m_openedBy != ::getpid())
        closeLocked();
    if (m_fd >= 0) {
        if (auto text = readFrom(m_fd)) {
            m_lastSize = text->size();
            return text;
        }
        closeLocked();
    }
    const int fd = retryOnInterrupt([&] { return ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return std::nullopt;
    auto text = readFrom(fd);
    if (text && onKernelFileSystem(fd)) {
        m_fd = fd;
        m_openedBy = ::getpid();
        m_lastSize = text->size();
    } else {
        ::close(fd);
    }
    return text;
}

} // namespace varnelle::platform
