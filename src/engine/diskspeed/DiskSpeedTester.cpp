#include "engine/diskspeed/DiskSpeedTester.h"

#include "core/base/Errors.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <time.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace varnelle {

namespace {

constexpr const char* action = "finish the speed test";
constexpr std::string_view device = AppConfig::deviceNoun;
constexpr long zfsMagic = 0x2fc12fc1;

// A failure of one pass, with the sentence the person reads. One that already says why the
// test cannot run is shown as it stands; one carrying the system's reason goes through the
// plain-language wording, unless that could only say "please try again".
struct PassError {
    std::string description;
    bool saysWhy = false;
};

// A reason that is already a sentence keeps its own full stop.
std::string sentence(std::string text)
{
    if (text.empty() || text.back() != '.')
        text += '.';
    return text;
}

PassError cannotWrite(const std::string& reason)
{
    return {sentence("Couldn't write the test file \u2014 " + reason)};
}

PassError cannotRead(const std::string& reason)
{
    return {sentence("Couldn't read the test file back \u2014 " + reason)};
}

std::string systemReason(int error)
{
    return std::strerror(error);
}

std::string plainFailure(const PassError& error)
{
    if (error.saysWhy)
        return error.description;
    auto plain = PlainError::describe(error.description, action, device);
    // The general sentence would hide the one reason there is: the system's own is plainer.
    if (plain == PlainError::describe("", action, device))
        return error.description;
    return plain;
}

std::int64_t nowNanoseconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

AlignedBuffer allocate(std::size_t alignment)
{
    void* p = std::aligned_alloc(alignment, DiskSpeedTester::chunkBytes);
    if (!p)
        throw PassError{"There was not enough memory for the test."};
    std::memset(p, 0, DiskSpeedTester::chunkBytes);
    return AlignedBuffer(static_cast<unsigned char*>(p));
}

void fillRandom(unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        auto n = ::getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw PassError{"Couldn't prepare the test data \u2014 " + systemReason(errno) + "."};
        }
        done += std::size_t(n);
    }
}

std::size_t roundUp(std::size_t n, std::size_t alignment)
{
    return (n + alignment - 1) / alignment * alignment;
}

// Closes on every path out of a phase.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Whether the open file may be measured: memory-backed file systems are refused by type,
// since they may accept O_DIRECT and would report the memory's speed. On ZFS, which may keep
// data in its own cache, the cached pages are dropped too.
bool bypassesCache(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC)
        return false;
    if (info.f_type == zfsMagic)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

void checkCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

std::optional<std::int64_t> statvfsFree(const std::filesystem::path& directory)
{
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0)
        return std::nullopt;
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

// A folder on the way is a link to something that is not there.
constexpr int kLinkToNothing = -1;

// Creates the test's folder and its missing parents, each new one 0700 as the person's own
// cache folders are made: a fresh account has no cache folder yet. A folder that is there is
// used as it is; a name found missing and then taken by someone else is never followed as a
// link. Answers 0, kLinkToNothing, or the errno.
int makeTestFolder(const std::filesystem::path& directory)
{
    if (!directory.is_absolute())
        return EINVAL;
    Descriptor folder;
    folder.fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0)
        return errno;
    for (const auto& part : directory.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        int next = ::openat(folder.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(folder.fd, name.c_str(), 0700) != 0 && errno != EEXIST)
                return errno;
            struct stat link {};
            if (::fstatat(folder.fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode))
                return kLinkToNothing;
            next = ::openat(folder.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            return errno;
        ::close(folder.fd);
        folder.fd = next;
    }
    return 0;
}

} // namespace

const char* const DiskSpeedTester::cacheBypassMessage =
    "This disk would not let Varnelle bypass the memory cache, so any number here would be "
    "your RAM's speed rather than the disk's.";

struct DiskSpeedTester::Run {
    std::shared_ptr<DiskSpeedScratch::Journal> journal;
    Options options;
    std::stop_source stop;

    mutable std::mutex lock;
    std::optional<std::string> cleanupFailure;
    bool ended = false;
    std::condition_variable endedChanged;
};

DiskSpeedTester::DiskSpeedTester(std::shared_ptr<DiskSpeedScratch::Journal> journal,
                                 Options options)
    : m_journal(std::move(journal)), m_options(std::move(options))
{
    if (!m_options.freeSpace)
        m_options.freeSpace = statvfsFree;
}

DiskSpeedTester::~DiskSpeedTester()
{
    cancel();
}

void DiskSpeedTester::run(int passes, DiskSpeedTestSize size,
                          const std::filesystem::path& directory, EventSink events,
                          std::function<void()> finished)
{
    cancel(); // a run still going ends on its own, as the tester going would end it
    m_run = std::make_shared<Run>();
    m_run->journal = m_journal;
    m_run->options = m_options;
    std::thread([run = m_run, passes, size, directory, events = std::move(events),
                 finished = std::move(finished)] {
        work(*run, passes, size, directory, events);
        if (finished)
            finished();
        {
            std::lock_guard guard(run->lock);
            run->ended = true;
        }
        run->endedChanged.notify_all();
    }).detach();
}

void DiskSpeedTester::cancel()
{
    if (m_run)
        m_run->stop.request_stop();
}

void DiskSpeedTester::cancelAndWait()
{
    if (!m_run)
        return;
    m_run->stop.request_stop();
    std::unique_lock guard(m_run->lock);
    m_run->endedChanged.wait(guard, [&] { return m_run->ended; });
}

std::optional<std::string> DiskSpeedTester::cleanupFailure() const
{
    if (!m_run)
        return std::nullopt;
    std::lock_guard guard(m_run->lock);
    return m_run->cleanupFailure;
}

std::optional<std::string> DiskSpeedTester::spaceProblem(DiskSpeedTestSize size,
                                                         std::optional<std::int64_t> freeBytes)
{
    if (!freeBytes)
        return "Free space could not be verified. Choose the disk again before testing.";
    const std::int64_t needed = 2 * testSizeBytes(size);
    if (*freeBytes >= needed)
        return std::nullopt;
    return "There isn't enough free space to test safely \u2014 " + testSizeLabel(size) +
           " needs about " + formattedBytes(needed) + " free and this disk has " +
           formattedBytes(*freeBytes) + ". Free some space, or try the smaller test.";
}

std::size_t DiskSpeedTester::directAlignment(const std::filesystem::path& directory)
{
    std::size_t alignment = 4096;
#ifdef STATX_DIOALIGN
    struct statx info {};
    if (::statx(AT_FDCWD, directory.c_str(), 0, STATX_DIOALIGN, &info) == 0 &&
        (info.stx_mask & STATX_DIOALIGN)) {
        alignment = std::max<std::size_t>(
            alignment, std::max(info.stx_dio_mem_align, info.stx_dio_offset_align));
    }
#else
    (void)directory;
#endif
    // The chunk must stay a whole number of aligned blocks.
    while (chunkBytes % alignment != 0)
        alignment /= 2;
    return alignment;
}

void DiskSpeedTester::work(Run& run, int passes, DiskSpeedTestSize size,
                           std::filesystem::path directory, const EventSink& events)
{
    auto& journal = *run.journal;
    std::stop_token stop = run.stop.get_token();
    DiskSpeedScratch::scavenge(journal);
    const std::string path = (directory / DiskSpeedScratch::newFileName()).string();
    DiskSpeedScratch::begin(path, journal);
    const std::int64_t bytes = run.options.bytesOverride.value_or(testSizeBytes(size));
    auto fail = [&](const std::string& text) {
        DiskSpeedEvent e;
        e.kind = DiskSpeedEvent::Kind::failed;
        e.message = text;
        events(e);
    };

    if (int error = makeTestFolder(directory); error == kLinkToNothing) {
        fail("The speed test couldn't start: its folder " + directory.string() +
             " is a link to a folder that isn't there any more.");
    } else if (error != 0) {
        fail(plainFailure(cannotWrite(systemReason(error))));
    } else if (auto problem = spaceProblem(size, run.options.freeSpace(directory))) {
        fail(*problem);
    } else {
        try {
            const std::size_t alignment = directAlignment(directory);
            const int count = std::max(passes, 1);
            for (int pass = 1; pass <= count; ++pass) {
                checkCancelled(stop);
                const double write = timeWrite(stop, bytes, path, alignment, events);
                checkCancelled(stop);
                const double read = timeRead(stop, bytes, path, alignment, events);
                DiskSpeedEvent e;
                e.kind = DiskSpeedEvent::Kind::completed;
                e.sample = {pass, write, read};
                events(e);
            }
        } catch (const CancellationError&) {
            // A stop is no failure: nothing to report.
        } catch (const PassError& error) {
            fail(plainFailure(error));
        }
    }

    // Clean-up runs whatever happened and is not cancellable.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (int error = DiskSpeedScratch::unlinkRegularFile(path); error != 0) {
            std::lock_guard guard(run.lock);
            run.cleanupFailure =
                "The test stopped, but its temporary file could not be removed: " + path + ". " +
                systemReason(error) + ".";
        }
    }
    // A folder that is no longer a folder cannot hold the file either.
    const bool gone = ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    DiskSpeedScratch::end(path, gone, journal);
}

double DiskSpeedTester::timeWrite(std::stop_token& stop, std::int64_t bytes,
                                  const std::string& path, std::size_t alignment,
                                  const EventSink& events)
{
    Descriptor file;
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_NOFOLLOW | O_CLOEXEC,
                     0600);
    if (file.fd < 0) {
        if (errno == EINVAL)
            throw PassError{cacheBypassMessage, true};
        throw cannotWrite(systemReason(errno));
    }
    if (!bypassesCache(file.fd))
        throw PassError{cacheBypassMessage, true};

    auto buffer = allocate(alignment);
    fillRandom(buffer.get(), chunkBytes);
    const std::int64_t start = nowNanoseconds();
    std::int64_t refill = 0;
    std::int64_t written = 0;
    while (written < bytes) {
        checkCancelled(stop);
        const std::int64_t t0 = nowNanoseconds();
        fillRandom(buffer.get(), chunkBytes);
        refill += nowNanoseconds() - t0;
        const auto wanted = std::size_t(std::min<std::int64_t>(bytes - written, chunkBytes));
        // O_DIRECT takes whole aligned blocks: the tail is padded and cut off again below.
        const auto sent = roundUp(wanted, alignment);
        const auto n = ::pwrite(file.fd, buffer.get(), sent, written);
        if (n < 1) {
            if (n < 0 && errno == EINVAL)
                throw PassError{cacheBypassMessage, true};
            throw cannotWrite(n < 0 ? systemReason(errno) : "nothing was written");
        }
        // Only the test's own bytes count; a short write continues from where it stopped,
        // rounded down to the alignment O_DIRECT needs.
        auto counted = std::min<std::int64_t>(n, std::int64_t(wanted));
        if (counted < std::int64_t(wanted))
            counted = counted / std::int64_t(alignment) * std::int64_t(alignment);
        if (counted < 1)
            throw cannotWrite("nothing was written");
        written += counted;
        DiskSpeedEvent e;
        e.kind = DiskSpeedEvent::Kind::writing;
        e.progress = double(written) / double(bytes);
        events(e);
    }
    if (bytes > 0 && ::ftruncate(file.fd, bytes) != 0)
        throw cannotWrite(systemReason(errno));
    if (::fsync(file.fd) != 0)
        throw cannotWrite(systemReason(errno));
    const std::int64_t end = nowNanoseconds();
    double seconds = double(end - start - refill) / 1e9;
    if (seconds <= 1e-6)
        seconds = 1e-6;
    return bytes < 1 ? 0.0 : double(written) / seconds;
}

double DiskSpeedTester::timeRead(std::stop_token& stop, std::int64_t bytes, const std::string& path,
                                 std::size_t alignment, const EventSink& events)
{
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == EINVAL)
            throw PassError{cacheBypassMessage, true};
        throw cannotRead(systemReason(errno));
    }
    if (!bypassesCache(file.fd))
        throw PassError{cacheBypassMessage, true};
    auto buffer = allocate(alignment);
    const std::int64_t start = nowNanoseconds();
    std::int64_t done = 0;
    while (done < bytes) {
        checkCancelled(stop);
        const auto wanted = std::size_t(std::min<std::int64_t>(bytes - done, chunkBytes));
        const auto n = ::pread(file.fd, buffer.get(), roundUp(wanted, alignment), done);
        if (n < 1)
            throw cannotRead("The read ended before all test bytes were verified.");
        // The padded tail reads short at the end of the file; only the test's bytes count.
        done += std::min<std::int64_t>(n, std::int64_t(wanted));
        DiskSpeedEvent e;
        e.kind = DiskSpeedEvent::Kind::reading;
        e.progress = double(done) / double(bytes);
        events(e);
    }
    const double seconds = double(nowNanoseconds() - start) / 1e9;
    return seconds > 0 ? double(done) / seconds : 0.0;
}

} // namespace varnelle
