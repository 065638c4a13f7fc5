#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnelle::platform {

// The first line of /proc/stat, in clock ticks summed over all processors.
struct CpuTimes {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t iowait = 0;
    std::uint64_t irq = 0;
    std::uint64_t softirq = 0;
    std::uint64_t steal = 0;

    bool operator==(const CpuTimes&) const = default;
};

// The /proc/meminfo fields the samplers use, in bytes. Absent when the kernel lacks the line.
struct MemInfo {
    std::optional<std::int64_t> memTotal;
    std::optional<std::int64_t> memFree;
    std::optional<std::int64_t> memAvailable;
    std::optional<std::int64_t> buffers;
    std::optional<std::int64_t> cached;
    std::optional<std::int64_t> swapTotal;
    std::optional<std::int64_t> swapFree;
    std::optional<std::int64_t> zswap;    // compressed size of the zswap pool
    std::optional<std::int64_t> zswapped; // what that pool holds, uncompressed

    bool operator==(const MemInfo&) const = default;

    // MemTotal − MemAvailable; kernels without MemAvailable fall back to free + buffers + cached.
    std::optional<std::int64_t> usedBytes() const;
};

// Pressure stall information for memory: the share of time (percent, 10 s average) in which
// some or all tasks waited for memory.
struct MemoryStall {
    double someAvg10 = 0;
    double fullAvg10 = 0;

    bool operator==(const MemoryStall&) const = default;
};

// Where the kernel mapped a process's program. Running another program (exec) maps it
// afresh, at other addresses, so a changed image says the executable may have changed too.
// Where the reader may not see the process's memory (kernel threads, other users) the kernel
// prints placeholders (1, 1, 0) that never change; the executable cannot be read there either.
struct ProgramImage {
    std::uint64_t codeStart = 0;
    std::uint64_t codeEnd = 0;
    std::uint64_t stackStart = 0;

    bool operator==(const ProgramImage&) const = default;
};

// One process's /proc/<pid>/stat line, the fields the samplers use.
struct ProcessStat {
    pid_t pid = 0;
    std::string comm;
    char state = '?';
    pid_t ppid = 0;
    std::uint64_t flags = 0;
    std::uint64_t userTicks = 0;
    std::uint64_t systemTicks = 0;
    std::int64_t nice = 0;
    std::int64_t threadCount = 0;
    std::uint64_t startTicks = 0; // since boot
    std::int64_t residentPages = 0;
    ProgramImage image; // absent from short (old or odd) lines: all zero

    bool operator==(const ProcessStat&) const = default;

    bool isKernelThread() const;
    bool isZombie() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// The /proc/<pid>/status fields the samplers use.
struct ProcessStatus {
    std::string name;
    std::optional<uid_t> realUid;
    std::optional<uid_t> effectiveUid;
    std::optional<pid_t> ppid;
    std::optional<std::int64_t> vmRssBytes;
    std::optional<std::int64_t> rssAnonBytes;
    std::optional<std::int64_t> rssShmemBytes;
    std::optional<std::int64_t> vmSwapBytes;
    bool isKernelThread = false; // "Kthread: 1" on kernels that print it

    bool operator==(const ProcessStatus&) const = default;
};

// What one pass over a process reads for the process list: stat (with the resident size), the
// real uid from status and, for a single-threaded process, the scheduler's run time.
struct ProcessReading {
    ProcessStat stat;
    std::optional<uid_t> uid;
    std::optional<std::uint64_t> schedRuntimeNanoseconds;
    // The resident pages from statm (full readings only). The kernel sums its per-processor
    // counters there, where the stat line shows a cheap estimate that can run well low.
    std::optional<std::int64_t> statmResidentPages;
    // The shared pages from statm (its third field: file and shared-memory pages).
    std::optional<std::int64_t> statmSharedPages;
    // The leading thread's run time (ns) and how many times it was put on a processor, for a
    // single-threaded process when schedstat was read (not for `owner` readings).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> schedRuns;
};

// Reads the process file system under an injectable root, so tests can point it at a fixture
// tree shaped like /proc. Every reader returns none (or an empty list) for a missing or odd
// file and never throws.
class ProcFs {
public:
    ProcFs() : ProcFs(std::filesystem::path("/proc")) {}
    explicit ProcFs(std::filesystem::path root);

    const std::filesystem::path& root() const { return m_root; }

    std::optional<CpuTimes> cpuTimes() const;
    std::optional<std::int64_t> bootTimeSeconds() const; // "btime" of /proc/stat
    std::optional<int> processorCount() const;           // the "cpuN" lines of /proc/stat
    std::optional<MemInfo> memInfo() const;
    std::optional<MemoryStall> memoryStall() const; // none where PSI is absent
    std::optional<ProcessStatus> selfStatus() const;

    std::vector<pid_t> processIDs() const;
    std::optional<ProcessStat> stat(pid_t pid) const;
    std::optional<std::int64_t> residentPages(pid_t pid) const; // second field of statm
    std::optional<ProcessStatus> status(pid_t pid) const;
    std::optional<std::uint64_t> schedRuntimeNanoseconds(pid_t pid) const;
    // Everything the process list needs in one go. `timesOnly` skips the owner, `owner` skips
    // schedstat, `ownerAndRuns` reads the owner and schedstat but not statm. (Through a
    // ProcessFileCache, `ownerAndRuns` may give a process that has not run since the stat line
    // it read before: the fields a process's own running changes are current, its parent,
    // priority and resident size perhaps not.)
    enum class Detail { full, timesOnly, owner, ownerAndRuns };
    std::optional<ProcessReading> readProcess(pid_t pid, Detail detail = Detail::full) const;
    // The real uid of a process (from status), remembered while its pid, start time and the
    // owner of its /proc directory stay the same: status is the costliest file of a walk,
    // and any change of the effective ids changes that owner.
    std::optional<uid_t> realUid(pid_t pid, std::uint64_t startTicks) const;
    std::optional<std::string> cgroupPath(pid_t pid) const; // the unified ("0::") hierarchy
    std::vector<std::string> commandLine(pid_t pid) const;
    std::optional<std::string> executablePath(pid_t pid) const;
    // Whether the process is undumpable: it made itself so (key agents and keyrings do, to keep
    // their secrets from the person's other programs) or changed its ids without running a
    // program since. The kernel then hides its memory and its program from its own user, and
    // gives the files of its folder to root while the folder keeps the effective owner. False
    // when it cannot be told.
    bool isUndumpable(pid_t pid) const;
    // The effective uid a process runs with: the owner of its folder, which the kernel keeps
    // so whatever the process's files say. A setuid program's is the program's owner, while
    // its real uid stays the person's who started it. None when it cannot be read, and under
    // a root that is not the kernel's process file system (its folders' owners say nothing).
    std::optional<uid_t> effectiveOwner(pid_t pid) const;
    std::vector<pid_t> threadIDs(pid_t pid) const;
    // The inodes of the sockets the process holds open, in order. The descriptors in
    // `passedOver` (in order) are known to be no sockets and are not read.
    std::vector<std::uint64_t> socketInodes(pid_t pid,
                                            const std::vector<int>& passedOver = {}) const;
    // How many files the process holds open, without listing them: the kernel's own count
    // (Linux 6.2 and later give it as the size of the fd folder), or, under a root that is not
    // the kernel's process file system, the entries of that folder. None when unknown.
    std::optional<std::size_t> openFileCount(pid_t pid) const;
    // Each thread of the process with its scheduler run time and run count (schedstat), in
    // order of thread id. None when a thread's cannot be read, or says nothing (a kernel
    // without scheduler statistics prints zeros).
    struct ThreadRuns {
        pid_t tid = 0;
        std::uint64_t runtime = 0;
        std::uint64_t runs = 0;
        bool operator==(const ThreadRuns&) const = default;
    };
    std::optional<std::vector<ThreadRuns>> threadRuns(pid_t pid) const;
    std::optional<std::string>
    flatpakAppID(pid_t pid) const; // [Application] name= of .flatpak-info
    // The files a process is using: those it holds open (its fd links), those it has mapped
    // (its maps file, which names what its map_files links name) and its working folder, as
    // the kernel names them. Sockets, pipes, anonymous inodes and deleted files are left
    // out. Empty when they cannot be read (another user's process).
    std::vector<std::string> heldFiles(pid_t pid) const;
    // What every process this reader may look into is using (heldFiles) at or under the
    // absolute, canonical `folder`, in order, without repeats.
    std::vector<std::string> filesInUseUnder(const std::string& folder) const;

    // Pure parsers, public so the odd cases can be tested without files.
    static std::optional<CpuTimes> parseCpuTimes(std::string_view procStat);
    static std::optional<std::int64_t> parseBootTime(std::string_view procStat);
    static std::optional<int> parseProcessorCount(std::string_view procStat);
    static std::optional<MemInfo> parseMemInfo(std::string_view text);
    static std::optional<MemoryStall> parseMemoryStall(std::string_view text);
    static std::optional<ProcessStat> parseStat(std::string_view line);
    static std::optional<ProcessStatus> parseStatus(std::string_view text);
    static std::optional<std::string> parseUnifiedCgroup(std::string_view text);
    static std::vector<std::string> parseCommandLine(std::string_view raw);
    static std::optional<std::uint64_t> parseSocketLink(std::string_view target);
    static std::optional<std::string> parseFlatpakInfoName(std::string_view text);
    // The file paths of a maps file ("\012" in a name is a line break; " (deleted)" files and
    // "[heap]"-like names are left out).
    static std::vector<std::string> parseMappedPaths(std::string_view maps);
    static std::optional<std::uint64_t> parseSchedstat(std::string_view text); // run time, ns
    // The run time (ns) and the number of times the thread was put on a processor.
    static std::optional<std::pair<std::uint64_t, std::uint64_t>>
    parseSchedstatRuns(std::string_view text);
    static std::optional<std::int64_t> parseStatm(std::string_view text);       // resident pages
    static std::optional<std::int64_t> parseStatmShared(std::string_view text); // shared pages

    static long clockTicksPerSecond();
    static long pageSize();

private:
    struct OwnerCache;
    struct KeptFiles;

    std::filesystem::path pidPath(pid_t pid) const;
    std::optional<uid_t> realUid(pid_t pid, std::uint64_t startTicks,
                                 const struct stat& owner) const;

    std::filesystem::path m_root;
    bool m_kernelProcFs = false; // the root is a mount of the kernel's process file system
    // The real uid read from status, per (pid, start time, owner of /proc/<pid>): status is
    // the costliest file of a walk, and a changed owner of the directory (any change of the
    // effective ids) sends the next reading back to it. Shared by copies of this reader.
    std::shared_ptr<OwnerCache> m_owners;
    // The machine-wide files read on every sample (stat, meminfo, memory pressure, this
    // process's status), read through handles kept open; shared by copies of this reader.
    std::shared_ptr<KeptFiles> m_kept;
};

} // namespace varnelle::platform
