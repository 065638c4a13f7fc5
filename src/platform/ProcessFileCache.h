#pragma once

#include "platform/ProcFs.h"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varnelle::platform {

// Rereads the stat and schedstat files of the processes a sampler walks through handles kept
// open between readings, which costs about a third of opening them every time. A handle
// stays tied to the process it was opened for: once that process is gone the kernel fails the
// read, so a pid taken by a new process is opened afresh and never read through the old
// one's handle. Handles are kept only under the real /proc (a fixture tree's files outlive
// their "process"), and never more than `handleLimit` of them. Thread-safe.
class ProcessFileCache {
public:
    explicit ProcessFileCache(ProcFs proc, std::size_t handleLimit = defaultHandleLimit());
    ~ProcessFileCache();
    ProcessFileCache(const ProcessFileCache&) = delete;
    ProcessFileCache& operator=(const ProcessFileCache&) = delete;

    // Every process's pid, in order, as ProcFs::processIDs lists them. Listing /proc costs the
    // kernel a lookup for every process; under the kernel's /proc of this process's own pid
    // namespace, the last listing stands while no task has been created since (the last pid
    // the kernel gave out, in /proc/loadavg, is the same): the processes listed then are all
    // there can be, and one that has ended since is dropped once its reading fails.
    std::vector<pid_t> processIDs();
    // As ProcFs::readProcess.
    std::optional<ProcessReading> read(pid_t pid, ProcFs::Detail detail);
    // Of the processes read before, each given by its pid and start time, which still run, in
    // the same order: told through handles kept for them rather than by reading them again, a
    // process handle (pidfd) each, all asked at once by one wait that does not wait. Where no
    // process handle can be kept (past the limit, or the kernel gives none), the kept stat
    // tells. Not running where nothing is kept for that process (a fixture tree, past the
    // limit when first read, a process not read before, or another one at the pid): the
    // caller reads it afresh then. One found ended loses its handles and its place in the
    // kept listing.
    std::vector<bool> stillRun(const std::vector<std::pair<pid_t, std::uint64_t>>& processes);
    // Closes the handles of processes that are not listed.
    void retainOnly(const std::vector<pid_t>& listed);

    bool keepsHandles() const { return m_procFd >= 0; }
    // The descriptors it keeps open (its handles, the /proc folder and loadavg), in order: /proc
    // files and process handles, never a socket, and in a process that reads thousands of processes
    // most of the files it holds.
    std::vector<int> descriptors() const;
    // Whether processIDs may keep a listing (see there).
    bool keepsListing() const { return m_loadavgFd >= 0; }
    std::size_t handleCount() const;
    // How many times a process's stat was read.
    std::uint64_t statReadCount() const;
    // How many times a reading looked up its process's owner (rather than keeping the answer
    // of a process that has not run since).
    std::uint64_t ownerLookupCount() const;
    // How many readings of the owner and runs gave a kept stat line again (see readKept).
    std::uint64_t stillReadingCount() const;
    // How many times a process's statm was read.
    std::uint64_t statmReadCount() const;
    // A quarter of the soft limit on open files, at most 4,096: scans, the bus and the
    // windowing system keep the rest.
    static std::size_t defaultHandleLimit();

private:
    struct Handles {
        int stat = -1;
        int schedstat = -1;
        int statm = -1;
        int process = -1;             // the process handle that polls readable once it has ended
        std::uint64_t startTicks = 0; // of the process they were opened for
        // The owner found at the last lookup, with the leading thread's run time and run
        // count then: ids change only by the thread's own doing, so while both stay the
        // same the answer stands.
        struct Owner {
            uid_t uid = 0;
            std::pair<std::uint64_t, std::uint64_t> runs;
        };
        std::optional<Owner> owner;
        // The stat line of a single-threaded process that was not running, with its run time
        // and run count read just before it: while both stay the same it has not run since.
        struct Still {
            ProcessStat stat;
            std::pair<std::uint64_t, std::uint64_t> runs;
        };
        std::optional<Still> still;
        // The statm figures of a full reading, with the stat line and run counts read with
        // them: a process whose line and runs are the same has not touched its memory since,
        // and its figures stand without reading statm again.
        struct Memory {
            ProcessStat stat;
            std::optional<std::pair<std::uint64_t, std::uint64_t>> runs;
            std::optional<std::int64_t> residentPages;
            std::optional<std::int64_t> sharedPages;
        };
        std::optional<Memory> memory;
        bool statRead = false; // a stat line was read through these handles
        bool single = false;   // and it was of a single-threaded process, no kernel thread
    };

    std::optional<ProcessReading> readKept(pid_t pid, Handles& handles, ProcFs::Detail detail);
    std::optional<ProcessReading> readLocked(pid_t pid, ProcFs::Detail detail);
    // Lets go of an ended process: its handles, and its place in the kept listing.
    void forget(pid_t pid);
    // Whether the process of these handles, read before, still runs, told by its kept stat
    // (see stillRun); its process handle is opened and kept on the way when there is room.
    bool stillRunsLocked(pid_t pid, Handles& handles);
    // `out` with its owner: the kept answer while the process cannot have changed its ids,
    // otherwise looked up.
    ProcessReading withOwner(pid_t pid, Handles& handles, ProcessReading out,
                             std::optional<std::pair<std::uint64_t, std::uint64_t>> runs,
                             bool kernelThread);
    // The last pid the kernel gave out, from /proc/loadavg.
    std::optional<std::int64_t> lastPid() const;
    int openFile(pid_t pid, const char* name);
    // A small file of the process through its kept handle, opening (and keeping, within the
    // limit) one when there is none.
    std::optional<std::string_view> readSmallFile(pid_t pid, int& handle, const char* name,
                                                  std::array<char, 512>& buffer);
    void close(Handles& handles);

    ProcFs m_proc;
    std::size_t m_limit;
    int m_procFd = -1;
    int m_loadavgFd = -1;
    std::optional<std::int64_t> m_listedAfter; // the last pid given out before m_listed was taken
    std::vector<pid_t> m_listed;
    mutable std::mutex m_lock;
    std::unordered_map<pid_t, Handles> m_handles;
    std::size_t m_open = 0;
    std::uint64_t m_ownerLookups = 0;
    std::uint64_t m_statReads = 0;
    bool m_processHandles = true; // until the kernel refuses one
    std::uint64_t m_stillReadings = 0;
    std::uint64_t m_statmReads = 0;
};

} // namespace varnelle::platform
