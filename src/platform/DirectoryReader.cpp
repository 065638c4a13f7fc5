/*
 * Opens directories by descriptor, pulls raw getdents64 records into a 64 KiB buffer and turns
 * them into entries, asking statx for what the listing does not tell. Both open() and openChild()
 * go through openAt(), and the constructor behind it stats the new descriptor into m_self; next()
 * compares each entry's device with that, and openChild() compares the opened directory with the
 * entry it was listed as. next() and listNames() share fill(), which loads the following batch of
 * records once the current one is used up. Buffers outlive their readers in a small per-thread
 * pool, and failed system calls are kept as errno values, not thrown.
 */
#include "platform/DirectoryReader.h"

#include "core/base/Errors.h"
#include "platform/PseudoFileSystem.h"
#include "platform/SystemError.h"

#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Listing buffers a thread keeps for its next folders. A walk opens and closes a folder for
// nearly every folder it meets: handing each buffer back to the C library makes a helper
// thread's heap shrink and grow again, and every shrink costs the process's other threads a
// round of page-table flushes.
constexpr std::size_t kKeptBuffers = 8;

struct KeptBuffers {
    std::vector<std::unique_ptr<char[]>> buffers;
    bool alive = true; // false once the thread's copy is gone: a reader freed later frees its own
    ~KeptBuffers() { alive = false; }
};
thread_local KeptBuffers keptBuffers;

std::unique_ptr<char[]> takeBuffer()
{
    auto& kept = keptBuffers.buffers;
    if (kept.empty() || !keptBuffers.alive) {
        // Left uninitialised: getdents64 fills what is read, and zeroing 64 KiB per folder
        // opened costs more than listing a small folder.
        return std::unique_ptr<char[]>(new char[kBufferSize]);
    }
    auto buffer = std::move(kept.back());
    kept.pop_back();
    return buffer;
}

// Takes ownership either way: a buffer that finds the pool full is freed when the parameter goes
// out of scope, so a thread keeps at most 8 × 64 KiB = 512 KiB idle. A reader that never listed
// anything, or was moved from, passes null here.
void keepBuffer(std::unique_ptr<char[]> buffer)
{
    auto& kept = keptBuffers.buffers;
    if (buffer && keptBuffers.alive && kept.size() < kKeptBuffers)
        kept.push_back(std::move(buffer));
}

// Birth time is not among the basic statistics and has to be asked for separately.
constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;
// Never follow a final link, never trigger an automount, and on network file systems take
// what the client already knows instead of asking the server.
constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

// The record layout getdents64 writes. The name runs on past its declared single character up to a
// terminating NUL, so records differ in length: step from one to the next by d_reclen, not by
// sizeof.
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

EntryType typeFromMode(std::uint32_t mode)
{
    if (S_ISREG(mode))
        return EntryType::regular;
    if (S_ISDIR(mode))
        return EntryType::directory;
    if (S_ISLNK(mode))
        return EntryType::symlink;
    return EntryType::other;
}

// Nullopt means the file system did not say, which is not the same as `other` (sockets, pipes,
// devices): next() then has to ask statx for the type.
std::optional<EntryType> typeFromDirent(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return EntryType::regular;
    case DT_DIR:
        return EntryType::directory;
    case DT_LNK:
        return EntryType::symlink;
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return EntryType::other;
    }
}

// The nanoseconds count forward from the second even before 1970: tv_sec -1 with tv_nsec 500000000
// gives -0.5 s.
DirectoryEntry::Clock::time_point toTimePoint(const struct statx_timestamp& ts)
{
    using namespace std::chrono;
    const auto since = seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
    return DirectoryEntry::Clock::time_point(duration_cast<DirectoryEntry::Clock::duration>(since));
}

// Overwrites everything but the name, isMountPoint included, so a caller's own mount test must
// come after this call.
void applyStatx(DirectoryEntry& entry, const struct statx& sx)
{
    entry.hasStatus = true;
    entry.statusError = 0;
    entry.type = typeFromMode(sx.stx_mode);
    entry.mode = sx.stx_mode;
    // A file system that cannot tell a value leaves it out of the mask; it then counts 0.
    entry.size = (sx.stx_mask & STATX_SIZE) ? static_cast<std::int64_t>(sx.stx_size) : 0;
    // Counted in units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    entry.allocatedBytes =
        (sx.stx_mask & STATX_BLOCKS) ? static_cast<std::int64_t>(sx.stx_blocks) * 512 : 0;
    entry.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    entry.inode = sx.stx_ino;
    entry.linkCount = sx.stx_nlink;
    entry.uid = sx.stx_uid;
    entry.modified =
        (sx.stx_mask & STATX_MTIME) ? std::optional(toTimePoint(sx.stx_mtime)) : std::nullopt;
    entry.accessed =
        (sx.stx_mask & STATX_ATIME) ? std::optional(toTimePoint(sx.stx_atime)) : std::nullopt;
    entry.created =
        (sx.stx_mask & STATX_BTIME) ? std::optional(toTimePoint(sx.stx_btime)) : std::nullopt;
    entry.statusChanged =
        (sx.stx_mask & STATX_CTIME) ? std::optional(toTimePoint(sx.stx_ctime)) : std::nullopt;
    // The attribute bit means something only where the mask says the kernel reports it; without
    // that the answer stays false.
    entry.isMountPoint = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                         (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

int readStatx(int dirFd, const char* name, int flags, struct statx& sx)
{
    if (retryOnInterrupt([&] { return ::statx(dirFd, name, flags, kStatxMask, &sx); }) != 0)
        return errno;
    return 0;
}

} // namespace

// Takes ownership of `fd`. A directory that opens but cannot be read by statx is closed again, so
// an open reader has a filled m_self.
DirectoryReader::DirectoryReader(int fd, int error, EntryDetail detail)
    : m_fd(fd), m_error(error), m_detail(detail)
{
    if (m_fd < 0)
        return;
    struct statx sx {};
    // The empty name with AT_EMPTY_PATH asks about the descriptor itself, so m_self describes the
    // directory really opened even if its path has since been renamed or replaced.
    if (int rc = readStatx(m_fd, "", AT_EMPTY_PATH | kStatxFlags, sx); rc != 0) {
        ::close(m_fd);
        m_fd = -1;
        m_error = rc;
        return;
    }
    applyStatx(m_self, sx);
}

// The source is left with descriptor -1, so its destructor does not close the one handed over.
// Moving the buffer moves only the pointer, which keeps m_offset and m_used valid for it.
DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_detail(other.m_detail),
      m_self(std::move(other.m_self)), m_buffer(std::move(other.m_buffer)), m_used(other.m_used),
      m_offset(other.m_offset), m_ended(other.m_ended)
{
}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept
{
    // Without this test, assigning a reader to itself would close its own descriptor. For another
    // source, the old descriptor and buffer are released before the new ones are taken in.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        keepBuffer(std::move(m_buffer));
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_detail = other.m_detail;
        m_self = std::move(other.m_self);
        m_buffer = std::move(other.m_buffer);
        m_used = other.m_used;
        m_offset = other.m_offset;
        m_ended = other.m_ended;
    }
    return *this;
}

DirectoryReader::~DirectoryReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
    keepBuffer(std::move(m_buffer));
}

DirectoryReader DirectoryReader::open(const std::filesystem::path& path, EntryDetail detail)
{
    return openAt(AT_FDCWD, path.string(), detail);
}

DirectoryReader DirectoryReader::openAt(int parentFd, const std::string& name, EntryDetail detail)
{
    const int fd = retryOnInterrupt([&] {
        // O_CLOEXEC keeps the descriptor from leaking into programs the process starts. With
        // AT_FDCWD as parent, a relative name is resolved against the working directory.
        return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    return DirectoryReader(fd, fd < 0 ? errno : 0, detail);
}

DirectoryReader DirectoryReader::openChild(const DirectoryEntry& entry,
                                           std::optional<EntryDetail> detail) const
{
    if (m_fd < 0)
        return DirectoryReader(-1, EBADF, detail.value_or(m_detail));
    auto child = openAt(m_fd, entry.name, detail.value_or(m_detail));
    // Another directory may have been moved to this name between the listing and the open; device
    // and inode together reveal that. Entries listed with typeOnly carry no status, so they are
    // opened without this check.
    if (child.isOpen() && entry.hasStatus &&
        (child.m_self.device != entry.device || child.m_self.inode != entry.inode)) {
        ::close(child.m_fd);
        child.m_fd = -1;
        child.m_error = ESTALE;
    }
    return child;
}

// Loads the next batch of records over the previous one. False means either the end or an error,
// and only m_error tells them apart; m_ended then keeps next() from asking the kernel again.
bool DirectoryReader::fill()
{
    if (!m_buffer)
        m_buffer = takeBuffer();
    const long n = ::syscall(SYS_getdents64, m_fd, m_buffer.get(), kBufferSize);
    if (n < 0) {
        // A signal interrupted the call before anything was read, so the same request is simply
        // made again.
        if (errno == EINTR)
            return fill();
        m_error = errno;
        m_ended = true;
        return false;
    }
    if (n == 0) {
        m_ended = true;
        return false;
    }
    m_used = static_cast<std::size_t>(n);
    m_offset = 0;
    return true;
}

std::optional<DirectoryEntry> DirectoryReader::next(std::stop_token stop)
{
    for (;;) {
        if (stop.stop_requested())
            throw CancellationError();
        if (m_fd < 0 || m_ended)
            return std::nullopt;
        // Only whole records are returned by the kernel, so the offset lands exactly on m_used
        // when a batch is consumed.
        if (m_offset >= m_used && !fill())
            return std::nullopt;
        // Points into the shared buffer, which the next fill() overwrites; the name is therefore
        // copied into the entry below.
        const auto* raw = reinterpret_cast<const LinuxDirent64*>(m_buffer.get() + m_offset);
        m_offset += raw->d_reclen;
        const char* name = raw->d_name;
        // Compares character by character so that only "." and ".." are skipped: ".git" fails at
        // its second character and "..a" at its third.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;

        DirectoryEntry entry;
        entry.name = name;
        const auto listedType = typeFromDirent(raw->d_type);
        // The cheap path: when the listing gives the type, no system call is spent on the entry.
        if (m_detail == EntryDetail::typeOnly && listedType) {
            entry.type = *listedType;
            entry.inode = raw->d_ino;
            return entry;
        }
        struct statx sx {};
        // An entry that vanished or is refused is still returned, with its name, the listed type
        // if there is one, and the errno. The reader's own error() is untouched and the listing
        // goes on.
        if (int rc = readStatx(m_fd, name, kStatxFlags, sx); rc != 0) {
            entry.type = listedType.value_or(EntryType::other);
            entry.statusError = rc;
            return entry;
        }
        applyStatx(entry, sx);
        // Catches a mount on a different device even where the kernel does not report the
        // mount-root attribute.
        if (entry.device != m_self.device)
            entry.isMountPoint = true;
        if (m_detail == EntryDetail::typeOnly) {
            // Only the type was wanted; the status was read because the listing lacked it.
            DirectoryEntry typed;
            // Copying just these three leaves hasStatus false, so a typeOnly caller gets the same
            // kind of entry whichever way the type was found.
            typed.name = std::move(entry.name);
            typed.type = entry.type;
            typed.inode = entry.inode;
            return typed;
        }
        return entry;
    }
}

bool DirectoryReader::listNames(int dirFd, const ListedName& each, std::stop_token stop)
{
    // "." opened again is a listing of its own, with its own position.
    auto reader = openAt(dirFd, ".", EntryDetail::typeOnly);
    if (!reader.isOpen())
        return false;
    for (;;) {
        // Checked once per batch, not per name, so a stop request takes effect after the names
        // already in the buffer have been handed out.
        if (stop.stop_requested())
            throw CancellationError();
        if (!reader.fill())
            break;
        for (std::size_t offset = 0; offset < reader.m_used;) {
            const auto* raw =
                reinterpret_cast<const LinuxDirent64*>(reader.m_buffer.get() + offset);
            offset += raw->d_reclen;
            // The view given to `each` points into the buffer and must be copied by a callback
            // that wants to keep it.
            const char* name = raw->d_name;
            if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
                each(name, raw->d_ino, typeFromDirent(raw->d_type));
        }
    }
    // The loop ends the same way at the end and on a failure; the stored errno decides which it
    // was. Names read before a failure have already been passed on.
    return reader.error() == 0;
}

bool DirectoryReader::isOnPseudoFileSystem() const
{
    return m_fd >= 0 && isPseudoFileSystem(m_fd);
}

std::optional<DirectoryEntry> DirectoryReader::status(const std::filesystem::path& path, int* error)
{
    auto entry = statusAt(AT_FDCWD, path.string(), error);
    // statusAt() stored the whole path as the name. A path with a trailing slash has an empty
    // filename, so its entry's name is empty too.
    if (entry)
        entry->name = path.filename().string();
    return entry;
}

std::optional<DirectoryEntry> DirectoryReader::statusAt(int dirFd, const std::string& name,
                                                        int* error)
{
    struct statx sx {};
    if (int rc = readStatx(dirFd, name.c_str(), kStatxFlags, sx); rc != 0) {
        if (error)
            *error = rc;
        return std::nullopt;
    }
    // Cleared on success as well, so a caller reusing one variable does not see an earlier
    // failure.
    if (error)
        *error = 0;
    DirectoryEntry entry;
    entry.name = name;
    applyStatx(entry, sx);
    return entry;
}

int DirectoryReader::readStatusAt(int dirFd, DirectoryEntry& entry)
{
    struct statx sx {};
    if (int rc = readStatx(dirFd, entry.name.c_str(), kStatxFlags, sx); rc != 0) {
        // The type is deliberately not touched, so what an earlier listing said about it remains
        // usable; hasStatus tells that the remaining fields are not.
        entry.hasStatus = false;
        entry.statusError = rc;
        return rc;
    }
    applyStatx(entry, sx);
    return 0;
}

} // namespace varnelle::platform
