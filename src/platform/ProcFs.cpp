/*
 * Turns the files and links of a /proc tree into typed values. The reading methods fetch a text
 * and hand it to a static parse function that touches no file, so parsing can be used on text from
 * anywhere. Machine-wide files are read through KeptFiles, while the files of a process are opened
 * by path for each reading. Nothing holds a process still between two reads, so one that has
 * vanished, is unreadable or gives malformed text comes back as an empty optional or list, and
 * callers must expect that at any time.
 */
#include "platform/ProcFs.h"

#include "platform/KeptFile.h"
#include "platform/SystemError.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <mutex>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

// A bit of the flags field in a process's stat line, tested by isKernelThread().
constexpr std::uint64_t kPfKthread = 0x00200000;

// Takes a name only when all of it is a decimal number without a leading zero: "1234" gives 1234,
// while "self", "0", "12a" and a number too large for pid_t give none.
std::optional<pid_t> pidFromName(std::string_view name)
{
    if (name.empty() || name.front() < '1' || name.front() > '9')
        return std::nullopt;
    pid_t value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size() || value <= 0)
        return std::nullopt;
    return value;
}

// Reads a file that holds one record (a /proc/<pid>/stat line) into `buffer`. The kernel
// hands such a record over whole in one read, so a read that ends a line ends the file and
// the second read that would only say so is skipped.
template <std::size_t N>
std::optional<std::string_view> readRecordFile(const std::string& path, std::array<char, N>& buffer)
{
    const int fd = retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return std::nullopt;
    std::size_t used = 0;
    bool failed = false;
    while (used < N) {
        const auto got =
            retryOnInterrupt([&] { return ::read(fd, buffer.data() + used, N - used); });
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
        if (buffer[used - 1] == '\n' && used < N)
            break;
    }
    ::close(fd);
    // A process may end between open and read, which makes the read fail; the part already read is
    // dropped rather than parsed as a whole record.
    if (failed)
        return std::nullopt;
    // The view points into the caller's buffer and is valid only as long as that is. A file longer
    // than N bytes comes back cut to N.
    return std::string_view(buffer.data(), used);
}

// The numeric names in a folder, in ascending order, which readdir does not promise. A folder that
// cannot be opened gives the same empty list as one without such names.
std::vector<pid_t> numericEntries(const std::filesystem::path& dir)
{
    std::vector<pid_t> out;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return out;
    while (const dirent* entry = ::readdir(handle)) {
        if (auto pid = pidFromName(entry->d_name))
            out.push_back(*pid);
    }
    ::closedir(handle);
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> readLink(const std::filesystem::path& path)
{
    char buffer[4096];
    const auto length = ::readlink(path.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without saying so and adds no terminator, so a result that fills
    // the buffer may be incomplete and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// "Name:\t value kB" lines of meminfo and status: the value in bytes.
std::optional<std::int64_t> kilobyteValue(std::string_view rest)
{
    const auto words = splitWhitespace(rest);
    if (words.empty())
        return std::nullopt;
    const auto value = parseInt64(words[0]);
    if (!value || *value < 0)
        return std::nullopt;
    std::int64_t bytes = 0;
    // "10 kB" gives 10240; a number without the unit is taken as it stands. A product too large
    // for 64 bits gives none instead of wrapping.
    const std::int64_t unit = (words.size() > 1 && words[1] == "kB") ? 1024 : 1;
    if (__builtin_mul_overflow(*value, unit, &bytes))
        return std::nullopt;
    return bytes;
}

// Visits the lines without their newline; a newline at the very end adds no empty line after it,
// but empty lines in between are visited. The visitor cannot stop the walk, so callers that want
// the first match ignore the lines after it themselves.
template <typename Visit> void forEachLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        visit(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Takes one number of a "Uid:" line, where index 0 is the real uid and 1 the effective one. The
// upper bound keeps the cast from cutting a larger number down to somebody else's uid.
std::optional<uid_t> parseUidLine(std::string_view rest, std::size_t index)
{
    const auto words = splitWhitespace(rest);
    if (words.size() <= index)
        return std::nullopt;
    const auto value = parseUInt64(words[index]);
    if (!value || *value > 0xffffffffULL)
        return std::nullopt;
    return static_cast<uid_t>(*value);
}

} // namespace

namespace {

// One field of a statm line, a count of pages: the fields are resident-set size (1) and the
// resident pages shared with others (2), among others.
std::optional<std::int64_t> statmField(std::string_view text, std::size_t index)
{
    const auto word = nthWord(text, index);
    if (word.empty())
        return std::nullopt;
    const auto value = parseInt64(word);
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

} // namespace

// Counts in pages, not bytes, with fields numbered from 0: "5000 300 120 10 0 900 0" gives 120
// here and 300 in parseStatm.
std::optional<std::int64_t> ProcFs::parseStatmShared(std::string_view text)
{
    return statmField(text, 2);
}

std::optional<std::int64_t> ProcFs::parseStatm(std::string_view text)
{
    return statmField(text, 1);
}

// Total less what could be had without swapping: 16 GiB with 10 available gives 6 used. Without
// MemAvailable, the sum of free, buffers and cache stands in for it: 2 + 1 + 5 gives 8 used.
// Missing buffers or cache count as 0, but with neither MemAvailable nor MemFree there is no
// answer.
std::optional<std::int64_t> MemInfo::usedBytes() const
{
    if (!memTotal)
        return std::nullopt;
    std::int64_t available = 0;
    if (memAvailable)
        available = *memAvailable;
    else if (memFree)
        available = *memFree + buffers.value_or(0) + cached.value_or(0);
    else
        return std::nullopt;
    // The figures need not add up exactly, so the result is held between 0 and the total.
    // std::clamp needs the total not to be negative, which kilobyteValue sees to for a parsed
    // MemInfo.
    return std::clamp<std::int64_t>(*memTotal - available, 0, *memTotal);
}

// On Linux the kernel's threads are children of kthreadd, which is pid 2, so that pid or parent
// counts as well as the flag.
bool ProcessStat::isKernelThread() const
{
    return (flags & kPfKthread) != 0 || pid == 2 || ppid == 2;
}

// Remembers the real uid found in a process's status, so a walk repeated at each tick need not
// open and parse that file again for a process that has not changed. Lookups and stores take the
// mutex, so threads may share one cache.
struct ProcFs::OwnerCache {
    struct Entry {
        std::uint64_t startTicks = 0;
        uid_t ownerUid = 0;
        gid_t ownerGid = 0;
        uid_t realUid = 0;
    };
    // Bounds the memory when pids are never seen again; a cleared cache only costs rereads.
    static constexpr std::size_t limit = 32768;

    std::optional<uid_t> find(pid_t pid, std::uint64_t startTicks, const struct stat& owner)
    {
        std::lock_guard lock(mutex);
        const auto it = entries.find(pid);
        // A different start time means that the pid has passed to another process; a different
        // owner of its folder means that its effective ids have changed. Either makes the entry
        // useless.
        if (it == entries.end() || it->second.startTicks != startTicks ||
            it->second.ownerUid != owner.st_uid || it->second.ownerGid != owner.st_gid)
            return std::nullopt;
        // The directory follows the effective uid. While the real uid differs from it (a
        // setuid program) the process may move its real uid without the directory showing
        // it, so such a process's owner is read afresh every time.
        if (it->second.realUid != owner.st_uid)
            return std::nullopt;
        return it->second.realUid;
    }

    void store(pid_t pid, std::uint64_t startTicks, const struct stat& owner, uid_t realUid)
    {
        std::lock_guard lock(mutex);
        if (entries.size() >= limit)
            entries.clear();
        // Overwrites what an earlier process with this pid left, so each pid has one entry at
        // most.
        entries[pid] = Entry{startTicks, owner.st_uid, owner.st_gid, realUid};
    }

    std::mutex mutex;
    std::unordered_map<pid_t, Entry> entries;
};

// The machine-wide files a sampler reads on every tick, kept open between readings.
struct ProcFs::KeptFiles {
    explicit KeptFiles(const std::filesystem::path& root)
        : stat(root / "stat"), meminfo(root / "meminfo"), memoryPressure(root / "pressure/memory"),
          selfStatus(root / "self/status")
    {
    }

    KeptFile stat;
    KeptFile meminfo;
    KeptFile memoryPressure;
    KeptFile selfStatus;
};

// The argument has been moved from by the time m_kept is built, so that uses m_root, which must
// therefore stay declared before m_kept in the class.
ProcFs::ProcFs(std::filesystem::path root)
    : m_root(std::move(root)), m_owners(std::make_shared<OwnerCache>()),
      m_kept(std::make_shared<KeptFiles>(m_root))
{
    struct statfs volume {};
    // True only for the kernel's own procfs, not for an ordinary folder laid out like it.
    // openFileCount() and effectiveOwner() ask this before they rely on what the kernel puts into
    // a folder's size and owner.
    m_kernelProcFs = ::statfs(m_root.c_str(), &volume) == 0 && volume.f_type == PROC_SUPER_MAGIC;
}

std::filesystem::path ProcFs::pidPath(pid_t pid) const
{
    return m_root / std::to_string(pid);
}

long ProcFs::clockTicksPerSecond()
{
    // The unit of the tick counts in ProcessStat. sysconf answers -1 on failure, and the fallback
    // keeps the result positive, so callers can divide by it.
    static const long ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? value : 100L;
    }();
    return ticks;
}

long ProcFs::pageSize()
{
    // The unit of the resident and shared page counts, asked for once and kept positive in the
    // same way.
    static const long size = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? value : 4096L;
    }();
    return size;
}

// ---- system-wide files ----

std::optional<CpuTimes> ProcFs::parseCpuTimes(std::string_view procStat)
{
    // Holds the first usable line; once it is set, the remaining lines are passed over.
    std::optional<CpuTimes> out;
    forEachLine(procStat, [&](std::string_view line) {
        if (out)
            return;
        const auto words = splitWhitespace(line);
        // Only the line whose first word is exactly "cpu" sums up all processors; "cpu0" and the
        // like are single ones. At least four counters must follow the word.
        if (words.size() < 5 || words[0] != "cpu")
            return;
        std::uint64_t values[8] = {};
        // "cpu 10 0 5 100" fills the first four values and leaves the other four at 0. A counter
        // that is not a number refuses the whole line, so no sum is made from part of it.
        for (std::size_t i = 0; i < 8; ++i) {
            if (i + 1 >= words.size())
                break; // older kernels print fewer columns; the missing ones are 0
            const auto value = parseUInt64(words[i + 1]);
            if (!value)
                return;
            values[i] = *value;
        }
        out = CpuTimes{values[0], values[1], values[2], values[3],
                       values[4], values[5], values[6], values[7]};
    });
    return out;
}

// The boot time in seconds since the Unix epoch, from the "btime" line.
std::optional<std::int64_t> ProcFs::parseBootTime(std::string_view procStat)
{
    std::optional<std::int64_t> out;
    forEachLine(procStat, [&](std::string_view line) {
        const auto words = splitWhitespace(line);
        if (!out && words.size() == 2 && words[0] == "btime")
            out = parseInt64(words[1]);
    });
    return out;
}

std::optional<int> ProcFs::parseProcessorCount(std::string_view procStat)
{
    int count = 0;
    forEachLine(procStat, [&](std::string_view line) {
        // The digit after "cpu" tells "cpu0" from the summary line, which has a space there. The
        // kernel lists the processors that are online, so the count can change while the machine
        // runs.
        if (line.size() > 3 && line.substr(0, 3) == "cpu" && line[3] >= '0' && line[3] <= '9')
            ++count;
    });
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

// Lines with other keys are passed over, and a value that cannot be read leaves its field empty.
// MemTotal alone is required, because usedBytes() has nothing to subtract from without it.
std::optional<MemInfo> ProcFs::parseMemInfo(std::string_view text)
{
    MemInfo info;
    forEachLine(text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const auto key = line.substr(0, colon);
        const auto value = kilobyteValue(line.substr(colon + 1));
        if (key == "MemTotal")
            info.memTotal = value;
        else if (key == "MemFree")
            info.memFree = value;
        else if (key == "MemAvailable")
            info.memAvailable = value;
        else if (key == "Buffers")
            info.buffers = value;
        else if (key == "Cached")
            info.cached = value;
        else if (key == "SwapTotal")
            info.swapTotal = value;
        else if (key == "SwapFree")
            info.swapFree = value;
        else if (key == "Zswap")
            info.zswap = value;
        else if (key == "Zswapped")
            info.zswapped = value;
    });
    if (!info.memTotal)
        return std::nullopt;
    return info;
}

// Reads the ten-second averages: "some avg10=1.50 avg60=0.70 avg300=0.20 total=123" gives 1.5 for
// "some". The "some" line is required, while a missing "full" line counts as 0.
std::optional<MemoryStall> ProcFs::parseMemoryStall(std::string_view text)
{
    std::optional<double> some;
    std::optional<double> full;
    forEachLine(text, [&](std::string_view line) {
        const auto words = splitWhitespace(line);
        if (words.size() < 2)
            return;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].substr(0, 6) != "avg10=")
                continue;
            const auto value = parseDouble(words[i].substr(6));
            // Written as a negated comparison so that NaN is refused too; a test for less than 0
            // would let it through.
            if (!value || !(*value >= 0))
                return;
            if (words[0] == "some")
                some = *value;
            else if (words[0] == "full")
                full = *value;
        }
    });
    if (!some)
        return std::nullopt;
    return MemoryStall{*some, full.value_or(0)};
}

// This, bootTimeSeconds() and processorCount() each ask for the same file on their own, so their
// answers may belong to different moments.
std::optional<CpuTimes> ProcFs::cpuTimes() const
{
    const auto text = m_kept->stat.read();
    return text ? parseCpuTimes(*text) : std::nullopt;
}

std::optional<std::int64_t> ProcFs::bootTimeSeconds() const
{
    const auto text = m_kept->stat.read();
    return text ? parseBootTime(*text) : std::nullopt;
}

std::optional<int> ProcFs::processorCount() const
{
    const auto text = m_kept->stat.read();
    return text ? parseProcessorCount(*text) : std::nullopt;
}

std::optional<MemInfo> ProcFs::memInfo() const
{
    const auto text = m_kept->meminfo.read();
    return text ? parseMemInfo(*text) : std::nullopt;
}

std::optional<MemoryStall> ProcFs::memoryStall() const
{
    const auto text = m_kept->memoryPressure.read();
    return text ? parseMemoryStall(*text) : std::nullopt;
}

std::optional<ProcessStatus> ProcFs::selfStatus() const
{
    const auto text = m_kept->selfStatus.read();
    return text ? parseStatus(*text) : std::nullopt;
}

// ---- per-process files ----

std::optional<ProcessStat> ProcFs::parseStat(std::string_view line)
{
    // "pid (comm) state ppid ..." — comm may hold spaces and parentheses, so it runs from the
    // first "(" to the last ")".
    const auto open = line.find('(');
    // With the last parenthesis as the end, "7 (a) b) S 1" has the name "a) b" and its fields
    // start at "S".
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcessStat stat;
    // The slice still has the space before the parenthesis, as in "7 ", so this relies on
    // parseInt64 accepting a trailing space.
    const auto pid = parseInt64(line.substr(0, open));
    if (!pid || *pid <= 0 || *pid > 0x7fffffff)
        return std::nullopt;
    stat.pid = static_cast<pid_t>(*pid);
    stat.comm = std::string(line.substr(open + 1, close - open - 1));
    // fields[0] is field 3 (state); field n is fields[n - 3]. Only the first 26 are used, and
    // they are cut out in place: a walk parses thousands of these lines per tick.
    std::array<std::string_view, 26> fields;
    std::size_t count = 0;
    {
        const auto rest = line.substr(close + 1);
        std::size_t i = 0;
        while (count < fields.size() && i < rest.size()) {
            while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n'))
                ++i;
            const auto start = i;
            while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\n')
                ++i;
            if (i > start)
                fields[count++] = rest.substr(start, i - start);
        }
    }
    // The resident size in fields[21] is the last value that must be there, which makes 22 fields
    // the least that will do.
    if (count < 22)
        return std::nullopt;
    if (fields[0].size() != 1)
        return std::nullopt;
    stat.state = fields[0][0];
    const auto ppid = parseInt64(fields[1]);
    const auto flags = parseUInt64(fields[6]);
    // By the numbering above, user time is field 14 and so fields[11], the start time is field 22
    // and so fields[19], and the resident size is field 24 and so fields[21].
    const auto utime = parseUInt64(fields[11]);
    const auto stime = parseUInt64(fields[12]);
    const auto nice = parseInt64(fields[16]);
    const auto threads = parseInt64(fields[17]);
    const auto start = parseUInt64(fields[19]);
    const auto rss = parseInt64(fields[21]);
    // One unreadable number refuses the whole line, so a caller does not get a zero that stands
    // for "could not be read".
    if (!ppid || !flags || !utime || !stime || !nice || !threads || !start || !rss)
        return std::nullopt;
    // Held within the range of pid_t before the cast, which could otherwise turn an odd number
    // into some other process's pid.
    stat.ppid = static_cast<pid_t>(std::clamp<std::int64_t>(*ppid, 0, 0x7fffffff));
    stat.flags = *flags;
    stat.userTicks = *utime;
    stat.systemTicks = *stime;
    stat.nice = *nice;
    stat.threadCount = *threads;
    stat.startTicks = *start;
    stat.residentPages = std::max<std::int64_t>(*rss, 0);
    // These three sit at fields[23] to fields[25], so all 26 must have been found. The image is
    // set with all of them or not at all, and a line without them is still a good one.
    if (count > 25) {
        const auto codeStart = parseUInt64(fields[23]);
        const auto codeEnd = parseUInt64(fields[24]);
        const auto stackStart = parseUInt64(fields[25]);
        if (codeStart && codeEnd && stackStart)
            stat.image = ProgramImage{*codeStart, *codeEnd, *stackStart};
    }
    return stat;
}

std::optional<ProcessStatus> ProcFs::parseStatus(std::string_view text)
{
    ProcessStatus status;
    bool sawName = false;
    forEachLine(text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const auto key = line.substr(0, colon);
        const auto rest = line.substr(colon + 1);
        if (key == "Name") {
            // Only the one tab that the kernel puts after the colon is removed; other blanks may
            // be part of the name and stay.
            auto value = rest;
            if (!value.empty() && value.front() == '\t')
                value.remove_prefix(1);
            status.name = std::string(value);
            sawName = true;
        } else if (key == "Uid") {
            status.realUid = parseUidLine(rest, 0);
            status.effectiveUid = parseUidLine(rest, 1);
        } else if (key == "PPid") {
            // A parent outside the range of pid_t leaves the field as it was instead of refusing
            // the whole text.
            if (const auto v = parseInt64(rest); v && *v >= 0 && *v <= 0x7fffffff)
                status.ppid = static_cast<pid_t>(*v);
        } else if (key == "VmRSS") {
            status.vmRssBytes = kilobyteValue(rest);
        } else if (key == "RssAnon") {
            status.rssAnonBytes = kilobyteValue(rest);
        } else if (key == "RssShmem") {
            status.rssShmemBytes = kilobyteValue(rest);
        } else if (key == "VmSwap") {
            status.vmSwapBytes = kilobyteValue(rest);
        } else if (key == "Kthread") {
            status.isKernelThread = trimmed(rest) == "1";
        }
    });
    // The kernel writes a name for each process, so a text without one is not a status file. Other
    // fields may well be missing, such as the memory lines of a kernel thread, and stay empty.
    if (!sawName)
        return std::nullopt;
    return status;
}

// The unified hierarchy has the number 0 and no controllers: "0::/user.slice/app.scope" gives
// "/user.slice/app.scope", while a line such as "4:memory:/x" belongs to an older hierarchy and is
// passed over.
std::optional<std::string> ProcFs::parseUnifiedCgroup(std::string_view text)
{
    std::optional<std::string> out;
    forEachLine(text, [&](std::string_view line) {
        if (!out && line.substr(0, 3) == "0::")
            out = std::string(line.substr(3));
    });
    return out;
}

// Arguments are separated by NUL bytes. Two in a row stand for an empty argument, which is kept so
// that the ones after it hold their positions.
std::vector<std::string> ProcFs::parseCommandLine(std::string_view raw)
{
    std::vector<std::string> out;
    while (!raw.empty()) {
        const auto end = raw.find('\0');
        if (end == std::string_view::npos) {
            out.emplace_back(raw); // a process that rewrote its arguments may drop the last NUL
            break;
        }
        out.emplace_back(raw.substr(0, end));
        raw.remove_prefix(end + 1);
    }
    return out;
}

// "socket:[4026]" gives 4026 and "pipe:[4026]" gives none. The prefix ends in "[", so a target
// that also ends in "]" is longer than the prefix and the length below cannot wrap.
std::optional<std::uint64_t> ProcFs::parseSocketLink(std::string_view target)
{
    constexpr std::string_view prefix = "socket:[";
    if (target.substr(0, prefix.size()) != prefix || target.empty() || target.back() != ']')
        return std::nullopt;
    return parseUInt64(target.substr(prefix.size(), target.size() - prefix.size() - 1));
}

// Takes the first non-empty "name=" inside the [Application] group. Each group header switches the
// flag on or off, so a key of the same name in another group is passed over.
std::optional<std::string> ProcFs::parseFlatpakInfoName(std::string_view text)
{
    bool inApplication = false;
    std::optional<std::string> out;
    forEachLine(text, [&](std::string_view line) {
        line = trimmed(line);
        if (out || line.empty() || line.front() == '#')
            return;
        if (line.front() == '[') {
            inApplication = line == "[Application]";
            return;
        }
        if (inApplication && line.substr(0, 5) == "name=" && line.size() > 5)
            out = std::string(trimmed(line.substr(5)));
    });
    return out;
}

// Entries such as "self" or "meminfo" drop out in pidFromName(). A process listed here may have
// ended before its files are read.
std::vector<pid_t> ProcFs::processIDs() const
{
    return numericEntries(m_root);
}

std::optional<ProcessStat> ProcFs::stat(pid_t pid) const
{
    const auto text = readTextFile(pidPath(pid) / "stat", 4096);
    return text ? parseStat(*text) : std::nullopt;
}

std::optional<std::int64_t> ProcFs::residentPages(pid_t pid) const
{
    const auto text = readTextFile(pidPath(pid) / "statm", 512);
    return text ? parseStatm(*text) : std::nullopt;
}

std::optional<ProcessStatus> ProcFs::status(pid_t pid) const
{
    const auto text = readTextFile(pidPath(pid) / "status", 16384);
    return text ? parseStatus(*text) : std::nullopt;
}

std::optional<std::uint64_t> ProcFs::schedRuntimeNanoseconds(pid_t pid) const
{
    const auto text = readTextFile(pidPath(pid) / "schedstat", 512);
    return text ? parseSchedstat(*text) : std::nullopt;
}

std::optional<std::uint64_t> ProcFs::parseSchedstat(std::string_view text)
{
    const auto first = nthWord(text, 0);
    if (first.empty())
        return std::nullopt;
    return parseUInt64(first);
}

// Pairs the first word with the third: "900 40 7" gives 900 nanoseconds of run time and 7 runs.
// The second word, the time spent waiting, is not used.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
ProcFs::parseSchedstatRuns(std::string_view text)
{
    const auto third = nthWord(text, 2);
    if (third.empty())
        return std::nullopt;
    const auto runtime = parseUInt64(nthWord(text, 0));
    const auto runs = parseUInt64(third);
    if (!runtime || !runs)
        return std::nullopt;
    return std::make_pair(*runtime, *runs);
}

std::optional<uid_t> ProcFs::realUid(pid_t pid, std::uint64_t startTicks) const
{
    // The owner of the directory, not of a file in it: the kernel gives the files of an
    // undumpable process (as any drop of privileges leaves it) to root, so theirs does not
    // change when the effective ids do.
    struct stat owner {};
    const auto dir = pidPath(pid);
    if (::stat(dir.c_str(), &owner) != 0)
        return std::nullopt;
    return realUid(pid, startTicks, owner);
}

std::optional<uid_t> ProcFs::realUid(pid_t pid, std::uint64_t startTicks,
                                     const struct stat& owner) const
{
    // The folder's owner was taken before status is read. If the ids change between the two, the
    // entry is stored under the old owner and the next lookup misses it.
    if (const auto cached = m_owners->find(pid, startTicks, owner))
        return cached;
    const auto status = readTextFile(pidPath(pid) / "status", 16384);
    if (!status)
        return std::nullopt;
    const auto parsed = parseStatus(*status);
    if (!parsed || !parsed->realUid)
        return std::nullopt;
    m_owners->store(pid, startTicks, owner, *parsed->realUid);
    return parsed->realUid;
}

// The stat line is the only required part; whatever else cannot be read stays empty in the result.
// Detail::owner leaves out the scheduler's figures, Detail::timesOnly leaves out the uid, and only
// Detail::full reads the page counts from statm.
std::optional<ProcessReading> ProcFs::readProcess(pid_t pid, Detail detail) const
{
    // A walk reads thousands of these per tick, so each file is opened by its full path (no
    // extra directory handle) and read with one call into the stack.
    const std::string prefix = pidPath(pid).native() + '/';
    std::array<char, 4096> statBuffer;
    const auto statText = readRecordFile(prefix + "stat", statBuffer);
    if (!statText)
        return std::nullopt;
    auto stat = parseStat(*statText);
    if (!stat)
        return std::nullopt;
    // The parsed line is moved from here, so the code below must use out.stat and not stat.
    ProcessReading out{std::move(*stat), std::nullopt, std::nullopt,
                       std::nullopt,     std::nullopt, std::nullopt};
    // The scheduler's run time is that of the leading thread alone, so it says something only
    // for a process with one thread; the others are measured in clock ticks.
    if (detail != Detail::owner && out.stat.threadCount == 1) {
        std::array<char, 512> schedBuffer;
        if (const auto sched = readRecordFile(prefix + "schedstat", schedBuffer)) {
            out.schedRuntimeNanoseconds = parseSchedstat(*sched);
            out.schedRuns = parseSchedstatRuns(*sched);
        }
    }
    // A kernel thread has no memory of its own: its statm is all zeros.
    if (detail == Detail::full && !out.stat.isKernelThread()) {
        std::array<char, 512> statmBuffer;
        if (const auto statm = readRecordFile(prefix + "statm", statmBuffer)) {
            out.statmResidentPages = parseStatm(*statm);
            out.statmSharedPages = parseStatmShared(*statm);
        }
    }
    if (detail != Detail::timesOnly) {
        // Passes the start time just read, so that a uid cached for an earlier process with this
        // pid is not used.
        out.uid = realUid(pid, out.stat.startTicks);
    }
    return out;
}

std::optional<std::string> ProcFs::cgroupPath(pid_t pid) const
{
    const auto text = readTextFile(pidPath(pid) / "cgroup", 8192);
    return text ? parseUnifiedCgroup(*text) : std::nullopt;
}

// A kernel thread has an empty command line, so an empty list does not tell it from a process that
// could not be read.
std::vector<std::string> ProcFs::commandLine(pid_t pid) const
{
    const auto text = readTextFile(pidPath(pid) / "cmdline", 128 * 1024);
    return text ? parseCommandLine(*text) : std::vector<std::string>{};
}

std::optional<std::string> ProcFs::executablePath(pid_t pid) const
{
    auto target = readLink(pidPath(pid) / "exe");
    if (!target || target->empty() || target->front() != '/')
        return std::nullopt;
    // The kernel adds this to the link once the program's file has been removed or replaced, as an
    // update does. "/usr/bin/foo (deleted)" gives "/usr/bin/foo", the path the process was started
    // from, though another file may be there now.
    constexpr std::string_view deleted = " (deleted)";
    if (target->size() > deleted.size() &&
        std::string_view(*target).substr(target->size() - deleted.size()) == deleted)
        target->resize(target->size() - deleted.size());
    return target;
}

// The folder keeps the effective uid while the files of an undumpable process go to root, so
// different owners give it away. For a process of root both are root, and a process that is gone
// answers false as well, so false does not prove the opposite.
bool ProcFs::isUndumpable(pid_t pid) const
{
    struct stat folder {};
    struct stat file {};
    const auto dir = pidPath(pid);
    if (::stat(dir.c_str(), &folder) != 0 || ::stat((dir / "stat").c_str(), &file) != 0)
        return false;
    return file.st_uid != folder.st_uid;
}

// Elsewhere than in the kernel's procfs, a folder belongs to whoever created it and says nothing
// about a process, so there is no answer.
std::optional<uid_t> ProcFs::effectiveOwner(pid_t pid) const
{
    struct stat folder {};
    if (!m_kernelProcFs || ::stat(pidPath(pid).c_str(), &folder) != 0)
        return std::nullopt;
    return folder.st_uid;
}

// Includes the main thread, whose id equals the pid. A process that has ended gives an empty list.
std::vector<pid_t> ProcFs::threadIDs(pid_t pid) const
{
    return numericEntries(pidPath(pid) / "task");
}

// The list of descriptors to pass over must be in ascending order, because it is searched with
// std::binary_search. They are skipped before their link is read, which saves a system call for
// each.
std::vector<std::uint64_t> ProcFs::socketInodes(pid_t pid, const std::vector<int>& passedOver) const
{
    std::vector<std::uint64_t> out;
    const auto fdDir = pidPath(pid) / "fd";
    DIR* handle = ::opendir(fdDir.c_str());
    if (!handle)
        return out;
    const int dirFd = ::dirfd(handle);
    while (const dirent* entry = ::readdir(handle)) {
        if (entry->d_name[0] == '.')
            continue;
        if (!passedOver.empty()) {
            const std::string_view name(entry->d_name);
            int fd = -1;
            if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc() &&
                std::binary_search(passedOver.begin(), passedOver.end(), fd))
                continue;
        }
        // Large enough for a socket: the prefix, up to 20 digits and the bracket make 29
        // characters. A longer target is cut, which does no harm, since a file's path begins with
        // a slash and is refused anyway.
        char buffer[64];
        const auto length = ::readlinkat(dirFd, entry->d_name, buffer, sizeof buffer - 1);
        if (length <= 0)
            continue;
        if (auto inode =
                parseSocketLink(std::string_view(buffer, static_cast<std::size_t>(length))))
            out.push_back(*inode);
    }
    ::closedir(handle);
    // Duplicated descriptors lead to the same socket, so each inode is kept once, in ascending
    // order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::size_t> ProcFs::openFileCount(pid_t pid) const
{
    const auto fdDir = pidPath(pid) / "fd";
    if (m_kernelProcFs) {
        // A size of zero is what kernels before 6.2 report whatever is open: unknown.
        struct stat folder {};
        if (::stat(fdDir.c_str(), &folder) != 0 || folder.st_size <= 0)
            return std::nullopt;
        // The kernel gives the number of open descriptors as the folder's size, so one stat call
        // replaces listing it. A process with none open also reads as unknown.
        return static_cast<std::size_t>(folder.st_size);
    }
    // The size of an ordinary folder has nothing to do with its number of entries, so there they
    // are counted.
    DIR* handle = ::opendir(fdDir.c_str());
    if (!handle)
        return std::nullopt;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(handle))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(handle);
    return count;
}

// Gives the figures of all listed threads or none: a single thread that cannot be read, even one
// that ended during the walk, drops the whole answer, so a caller adding them up does not take a
// partial sum for the total. The result is in the order of thread ids.
std::optional<std::vector<ProcFs::ThreadRuns>> ProcFs::threadRuns(pid_t pid) const
{
    const auto taskDir = pidPath(pid) / "task";
    DIR* handle = ::opendir(taskDir.c_str());
    if (!handle)
        return std::nullopt;
    const int dirFd = ::dirfd(handle);
    std::vector<ThreadRuns> out;
    bool readable = true;
    while (const dirent* entry = ::readdir(handle)) {
        const auto tid = pidFromName(entry->d_name);
        if (!tid)
            continue;
        const std::string name = std::string(entry->d_name) + "/schedstat";
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            readable = false;
            break;
        }
        std::array<char, 256> buffer;
        // One read is enough: three 64-bit numbers with their separators take at most 63 bytes.
        const auto length = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        const auto runs = length > 0 ? parseSchedstatRuns(std::string_view(
                                           buffer.data(), static_cast<std::size_t>(length)))
                                     : std::nullopt;
        // A kernel that does not keep these statistics prints zeros, so a run time of zero counts
        // as no reading.
        if (!runs || runs->first == 0) {
            readable = false;
            break;
        }
        out.push_back({*tid, runs->first, runs->second});
    }
    ::closedir(handle);
    if (!readable || out.empty())
        return std::nullopt;
    std::sort(out.begin(), out.end(),
              [](const ThreadRuns& a, const ThreadRuns& b) { return a.tid < b.tid; });
    return out;
}

namespace {

// The target of a link in /proc when it names a file by its path: not a socket, pipe or
// anonymous inode ("socket:[…]", "anon_inode:…"), not a deleted file.
std::optional<std::string> linkedPath(int dirFd, const char* name)
{
    char buffer[PATH_MAX + 1];
    const auto length = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    // A target that fills the buffer may have been cut. The first character sorts out sockets,
    // pipes and anonymous inodes, since those names do not begin with a slash.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/')
        return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(length));
    // Memory files appear as "/memfd:name (deleted)" and so drop out here too.
    if (path.ends_with(" (deleted)"))
        return std::nullopt;
    return path;
}

// The paths of the links of one folder of /proc/<pid>; false when it cannot be listed.
bool linkedPaths(const std::filesystem::path& folder, std::vector<std::string>& out)
{
    DIR* handle = ::opendir(folder.c_str());
    if (!handle)
        return false;
    const int dirFd = ::dirfd(handle);
    while (const dirent* entry = ::readdir(handle)) {
        if (entry->d_name[0] == '.')
            continue;
        if (auto path = linkedPath(dirFd, entry->d_name))
            out.push_back(std::move(*path));
    }
    ::closedir(handle);
    return true;
}

} // namespace

// Gives each file named in a maps text once, in sorted order. "7f00-7f10 r-xp 00000000 08:01 42
// /usr/lib/a b.so" gives "/usr/lib/a b.so": the path runs to the end of the line, so spaces in it
// survive.
std::vector<std::string> ProcFs::parseMappedPaths(std::string_view maps)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < maps.size()) {
        auto end = maps.find('\n', start);
        if (end == std::string_view::npos)
            end = maps.size();
        std::string_view line = maps.substr(start, end - start);
        start = end + 1;
        // address perms offset dev inode, then the path after the padding.
        std::size_t at = 0;
        bool whole = true;
        // Each turn skips the blanks before a field and moves to the blank that ends it. A line
        // that stops before the fifth field has ended is not whole.
        for (int field = 0; field < 5 && whole; ++field) {
            at = line.find_first_not_of(' ', at);
            const auto next = at == std::string_view::npos ? at : line.find(' ', at);
            whole = next != std::string_view::npos;
            at = next;
        }
        if (!whole)
            continue;
        at = line.find_first_not_of(' ', at);
        // A mapping without a file has nothing here, and special ones have names like "[heap]" or
        // "[stack]"; neither begins with a slash.
        if (at == std::string_view::npos || line[at] != '/')
            continue;
        std::string_view shown = line.substr(at);
        if (shown.ends_with(" (deleted)"))
            continue;
        std::string path;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // The kernel writes a newline in a path as these four characters, to keep each mapping
            // on one line. Three are skipped here and the fourth by the loop's own step.
            if (shown.substr(i, 4) == "\\012") {
                path += '\n';
                i += 3;
                continue;
            }
            path += shown[i];
        }
        out.push_back(std::move(path));
    }
    // A library is usually mapped in several pieces, each with a line of its own.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Gathers the open files, the mapped files and the working folder. A source that cannot be read
// adds nothing and raises no error, so for another user's process a short or empty list does not
// prove that nothing is held.
std::vector<std::string> ProcFs::heldFiles(pid_t pid) const
{
    const auto base = pidPath(pid);
    std::vector<std::string> out;
    linkedPaths(base / "fd", out);
    // The maps file names what the map_files links name, in one read rather than a link for
    // every mapping.
    if (const auto maps = readTextFile(base / "maps", 16 * 1024 * 1024))
        for (auto& path : parseMappedPaths(*maps))
            out.push_back(std::move(path));
    const auto cwdFolder = base.string();
    if (const int dirFd = ::open(cwdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dirFd >= 0) {
        if (auto cwd = linkedPath(dirFd, "cwd"))
            out.push_back(std::move(*cwd));
        ::close(dirFd);
    }
    // A file can be open and mapped at once, or open twice, and is named once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The added slash keeps the match to whole names: "/opt/app" takes in "/opt/app/bin/x" but not
// "/opt/app2/x". Paths are compared as text with what the kernel shows, so the folder must be
// absolute and free of symbolic links. Processes that heldFiles() cannot look into are missing
// from the answer.
std::vector<std::string> ProcFs::filesInUseUnder(const std::string& folder) const
{
    std::string prefix = folder;
    if (!prefix.ends_with('/'))
        prefix += '/';
    std::vector<std::string> out;
    for (const pid_t pid : processIDs())
        for (auto& path : heldFiles(pid))
            if (path == folder || path.starts_with(prefix))
                out.push_back(std::move(path));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Looks through the process's own root link, because the file lies at the top of the sandbox's
// file system and not of the host's. A process outside a sandbox normally has no such file and
// gives none.
std::optional<std::string> ProcFs::flatpakAppID(pid_t pid) const
{
    const auto text = readTextFile(pidPath(pid) / "root/.flatpak-info", 64 * 1024);
    return text ? parseFlatpakInfoName(*text) : std::nullopt;
}

} // namespace varnelle::platform
