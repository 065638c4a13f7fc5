#pragma once

#include "engine/walk/DetachedWalkContext.h"
#include "engine/walk/FileWalker.h"
#include "engine/walk/WalkScope.h"
#include "platform/DirectoryReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnelle {

// Sizes the children of a scan's folders ahead of the scan, on a few threads, each child
// whole on one thread, so a scan that lists folder after folder waits for the slowest child
// instead of for the sum of them all. Only folders that sit on the listed folder's own local
// volume are sized ahead: their walks never cross into another mount, so no open in them can
// hang, and the session's scope check of each entry inside is by its path alone.
//
// A measurement is what FileWalker::entrySize gives for the child, counting what moving it
// away frees (FileWalker::LinkedFiles::countFreed), except for what it
// shares with the rest of the operation: the files with several names it met first and the
// media libraries it met inside are handed back in order, for the walk that takes the
// measurement to settle them through its own context, as if it had measured the child itself.
class ChildSizesAhead {
public:
    struct Folder {
        std::string path;      // as FileWalker::forEachChild is given it
        FileWalker::Skip skip; // the children forEachChild will pass over, left alone here
    };

    struct Measurement {
        using Linked = LinkedFileSeen;
        std::int64_t bytes = 0; // counting every linked file met first in this child
        // Files left out as names outside the child keep them (FileWalker::keptByOtherNames).
        std::int64_t keptByOtherNames = 0;
        std::vector<Linked> linked;
        std::vector<std::string> libraries;
        std::exception_ptr error;
    };

    // Lists the folders (on this thread) and starts sizing their children in that order.
    ChildSizesAhead(WalkScope& session, const std::vector<Folder>& folders);
    // Leaves the children not yet started and waits for those being sized.
    ~ChildSizesAhead();
    ChildSizesAhead(const ChildSizesAhead&) = delete;
    ChildSizesAhead& operator=(const ChildSizesAhead&) = delete;

    // The measurement of `child`, listed in `folder`, when it was planned for that very entry
    // (same device and inode); waits for it, or sizes it on this thread when no helper has
    // started it yet. Each is handed out once. While it waits, `progress` hears where the
    // helpers' walks have got to.
    using Progress = std::function<void(const std::string&)>;
    std::optional<Measurement> take(const std::string& folder,
                                    const platform::DirectoryEntry& child,
                                    const Progress& progress = {});

    // Whether helper threads are sizing children (not on one processor, nor with fewer than
    // two children to size).
    bool isSizing() const { return !m_threads.empty(); }

private:
    struct Job {
        std::size_t folder; // index into m_readers
        platform::DirectoryEntry child;
        std::string path;
        Measurement result;
        std::atomic<int> state{0}; // 0 waiting, 1 being sized, 2 done
    };

    void work();
    void size(Job& job, const Progress& progress);

    const WalkScope& m_session;
    std::vector<platform::DirectoryReader> m_readers;
    std::vector<std::unique_ptr<Job>> m_jobs;
    std::map<std::string, std::size_t> m_byPath;
    std::mutex m_lock;
    std::condition_variable m_done;
    WalkWhereabouts m_where;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_halt{false};
    std::vector<std::jthread> m_threads; // last, so the helpers stop before the rest goes
};

} // namespace varnelle
