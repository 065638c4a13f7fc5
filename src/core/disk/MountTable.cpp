/*
 * Keeps a parsed copy of the mount table and answers path lookups from it. mountFor and entries
 * take the mutex, then call refreshIfChanged, which reloads only when changedSinceRead says so.
 * The three private helpers do not lock, so they must run with the mutex held; locking again
 * inside them would deadlock. The descriptor of a proc file stays open between reads, because
 * poll() reports changes relative to that open file.
 */
#include "core/disk/MountTable.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace varnelle {

namespace {

constexpr long kProcSuperMagic = 0x9fa0;

// The views point into the given line, so they must not outlive it. Runs of spaces count as one
// separator and yield no empty fields.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const auto start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename T> bool parseNumber(std::string_view text, T& out)
{
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    // from_chars stops at the first character that does not fit, so the end check is what rejects
    // "12x". Empty text fails through the error code.
    return result.ec == std::errc() && result.ptr == end;
}

std::optional<MountEntry> parseLine(std::string_view line)
{
    const auto fields = splitFields(line);
    // id parent major:minor root mountpoint options [optional…] - type source superoptions
    if (fields.size() < 10)
        return std::nullopt;
    // Six fixed fields come first, then any number of optional ones up to the lone "-". In "25 1
    // 8:2 / /home rw shared:3 - ext4 /dev/sda2 rw" the dash is at index 7, so the type is field 8
    // and the source field 9.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    // Type and source must follow the dash; this also catches a line without a dash, where the
    // index equals the field count.
    if (dash + 3 > fields.size())
        return std::nullopt;
    MountEntry e;
    if (!parseNumber(fields[0], e.mountID) || !parseNumber(fields[1], e.parentID))
        return std::nullopt;
    const auto colon = fields[2].find(':');
    if (colon == std::string_view::npos || !parseNumber(fields[2].substr(0, colon), e.major) ||
        !parseNumber(fields[2].substr(colon + 1), e.minor))
        return std::nullopt;
    e.root = MountTable::unescape(fields[3]);
    e.mountPoint = MountTable::unescape(fields[4]);
    e.options = std::string(fields[5]);
    e.filesystemType = MountTable::unescape(fields[dash + 1]);
    e.source = MountTable::unescape(fields[dash + 2]);
    // Super options may be absent and are then empty. Like the mount options, they are stored
    // without unescaping.
    e.superOptions = dash + 3 < fields.size() ? std::string(fields[dash + 3]) : std::string();
    if (e.mountPoint.empty() || e.mountPoint.front() != '/')
        return std::nullopt;
    return e;
}

bool isUnder(std::string_view path, std::string_view mountPoint)
{
    // The root needs its own case: the boundary check below would look for a second slash right
    // after "/" and refuse "/home".
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    if (!path.starts_with(mountPoint))
        return false;
    // The match must end at a path boundary, so "/home" holds "/home/a" but not "/home2".
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

bool readAll(int fd, std::string& out)
{
    out.clear();
    // A proc descriptor is reused across reloads, so without the rewind the next read would start
    // where the last one ended.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    char buffer[16384];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

MountTable::MountTable(std::filesystem::path mountInfoPath) : m_path(std::move(mountInfoPath)) {}

MountTable::~MountTable()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string MountTable::unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash with fewer than three characters after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digits = field.substr(i + 1, 3);
            // Limiting the first digit to 3 keeps the value within one byte, at most 255.
            if (digits[0] >= '0' && digits[0] <= '3' && digits[1] >= '0' && digits[1] <= '7' &&
                digits[2] >= '0' && digits[2] <= '7') {
                // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space. The index then skips the
                // three digits and the loop steps past the backslash.
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<MountEntry> MountTable::parse(std::string_view text)
{
    std::vector<MountEntry> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The last line may lack a newline; it then ends with the text, and the next start lies
        // beyond it, which ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        if (auto entry = parseLine(text.substr(start, end - start)))
            out.push_back(std::move(*entry));
        start = end + 1;
    }
    return out;
}

bool MountTable::changedSinceRead()
{
    if (!m_loaded || m_fd < 0)
        return true;
    if (m_isProc) {
        // The kernel raises POLLPRI|POLLERR once after every change of the namespace's mounts.
        pollfd pfd{m_fd, POLLPRI, 0};
        const int n = ::poll(&pfd, 1, 0);
        return n > 0 && (pfd.revents & (POLLPRI | POLLERR)) != 0;
    }
    // Asking by path, not by descriptor, shows a file that was replaced under the same name. If it
    // cannot be examined, it counts as changed and reload() decides.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0)
        return true;
    const long long mtime =
        static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    return st.st_size != m_size || mtime != m_mtimeNs || st.st_ino != m_inode;
}

void MountTable::reload()
{
    if (!m_isProc && m_fd >= 0) {
        // A plain file may have been replaced: open it anew.
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            // Without a file the old entries are dropped, and each later lookup tries to open it
            // again.
            m_entries.clear();
            m_loaded = false;
            return;
        }
        struct statfs fs {};
        m_isProc = ::fstatfs(m_fd, &fs) == 0 && fs.f_type == kProcSuperMagic;
    }
    // The identity is taken before the text is read, so a write that lands in between differs from
    // it at the next check and causes another reload.
    struct stat st {};
    if (!m_isProc && ::fstat(m_fd, &st) == 0) {
        m_size = st.st_size;
        m_mtimeNs =
            static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
        m_inode = st.st_ino;
    }
    std::string text;
    if (!readAll(m_fd, text)) {
        // Old entries stay after a failed read, but the cleared flag forces a retry next time.
        // That matters for proc files, whose change signal poll() has already consumed.
        m_loaded = false;
        return;
    }
    m_entries = parse(text);
    m_loaded = true;
    ++m_parseCount;
}

void MountTable::refreshIfChanged()
{
    if (changedSinceRead())
        reload();
}

std::optional<MountEntry> MountTable::mountFor(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    refreshIfChanged();
    const MountEntry* best = nullptr;
    for (const auto& entry : m_entries) {
        if (!isUnder(path, entry.mountPoint))
            continue;
        // Among the mounts that hold one path, the longer mount point is the deeper one: for
        // "/home/a", "/home" beats "/". Using >= lets a later entry of equal length win.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    // Returned as a copy, since the pointer is good only until the next reload.
    return *best;
}

std::vector<MountEntry> MountTable::entries()
{
    std::lock_guard lock(m_mutex);
    refreshIfChanged();
    return m_entries;
}

int MountTable::parseCount()
{
    std::lock_guard lock(m_mutex);
    return m_parseCount;
}

} // namespace varnelle
