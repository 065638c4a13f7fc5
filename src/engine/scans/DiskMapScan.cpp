#include "engine/scans/DiskMapScan.h"

#include "engine/walk/DetachedWalkContext.h"

#include "core/base/Saturating.h"
#include "core/scan/ScanScope.h"
#include "engine/base/EngineError.h"
#include "platform/DirectoryReader.h"
#include "platform/Processors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <set>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace varnelle {

using platform::DirectoryEntry;
using platform::DirectoryReader;
using platform::EntryDetail;
using platform::EntryType;

namespace {

constexpr unsigned kMaxMeasuringThreads = 8;
constexpr std::size_t kSliceEntries = 8'192;
constexpr std::size_t kParallelStatusEntries = 1'024;

std::string trimmedTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The session's context for measuring one child that lies on the listed folder's own volume:
// the file system's answers for it are the folder's, asked once per level, so the child's own
// scope check is by its path alone. A walk never crosses into another mount, so when that
// volume is local no open anywhere in the child's tree can hang, and none needs a guard.
class ChildWalkContext : public WalkContext {
public:
    ChildWalkContext(ScanSession& session, bool local) : m_session(session), m_local(local) {}
    bool stopRequested() const override { return m_session.stopRequested(); }
    bool isOutOfScope(const std::string& path) override
    {
        return m_session.isOutOfScopeByPath(path);
    }
    bool isOutOfScopeByPath(const std::string& path) override
    {
        return m_session.isOutOfScopeByPath(path);
    }
    bool canDescend(const std::string& path, int depth) override
    {
        return m_local || m_session.canDescend(path, depth);
    }
    void progress(const std::string& path) override { m_session.progress(path); }
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return m_session.countLinkedFileOnce(device, inode);
    }

private:
    ScanSession& m_session;
    bool m_local;
};

// What becomes of one listed child.
struct Step {
    enum Kind {
        skip,        // left out without a word: a link on the folder's volume
        library,     // a media library: listed, not opened
        excluded,    // out of scope: reported, not listed
        withSession, // checked and measured through the session, on this thread
        file,        // in scope on the folder's local volume, sized from its listing
        detached,    // measured on a helper thread
    } kind = skip;
    ScanScope::Exclusion reason{};
    std::size_t slot = 0; // for a detached child, its place in the helpers' list
};

// One child measured apart from the session: the bytes of everything but files with several
// names already met in this child, those files in the order they were met, and the media
// libraries met inside, to report in that order.
struct Measurement {
    using Linked = LinkedFileSeen;
    std::int64_t bytes = 0;
    bool cut = false; // a lower bound: the walk was cut short
    std::vector<Linked> linked;
    std::vector<std::string> skips;
    std::exception_ptr error;
};

// Measures listed children on a few helper threads. A child is taken whole by one helper, and
// a helper that finds nothing left to start takes over folders from inside the children still
// being walked, so one child that holds most of a level is walked by every helper. The walk
// is bound by the kernel's statx, which runs in parallel across threads.
class ParallelMeasure {
public:
    ParallelMeasure(ScanSession& session, const DirectoryReader& folder,
                    const std::vector<DirectoryEntry>& children,
                    const std::vector<std::size_t>& order, const std::string& folderPath)
        : m_session(session), m_folder(folder), m_children(children), m_order(order),
          m_folderPath(folderPath), m_results(order.size()), m_done(order.size(), 0),
          m_pending(order.size(), 1)
    {
        const std::size_t helpers =
            std::min<std::size_t>(order.size() == 0 ? 0 : kMaxMeasuringThreads,
                                  std::min(kMaxMeasuringThreads, platform::usableProcessors()));
        // One helper would only make this thread wait for it.
        if (helpers < 2)
            return;
        for (std::size_t t = 0; t < helpers; ++t)
            m_threads.emplace_back([this] { work(); });
    }
    ~ParallelMeasure() { stop(); }
    ParallelMeasure(const ParallelMeasure&) = delete;
    ParallelMeasure& operator=(const ParallelMeasure&) = delete;

    // The size of the child in `slot`, once measured: its files with several names are
    // claimed now, in listing order, and what it met out of scope is reported. `cut` tells
    // whether the size is only a lower bound.
    std::int64_t settle(std::size_t slot, bool& cut)
    {
        if (m_threads.empty()) {
            m_results[slot] =
                measure(slot, [this](const std::string& where) { m_session.progress(where); });
        } else {
            // A whole child can take a while: where the helpers are is told meanwhile.
            std::unique_lock lock(m_lock);
            while (!m_ready.wait_for(lock, std::chrono::milliseconds(100),
                                     [&] { return m_done[slot] != 0; })) {
                lock.unlock();
                if (auto where = m_where.take())
                    m_session.progress(*where);
                lock.lock();
            }
        }
        auto measurement = std::move(m_results[slot]);
        if (measurement.error)
            std::rethrow_exception(measurement.error);
        for (const auto& file : measurement.linked)
            if (!m_session.countLinkedFileOnce(file.device, file.inode))
                measurement.bytes -= file.bytes;
        for (const auto& path : measurement.skips)
            m_session.reportSkip(path, ScanScope::Exclusion::mediaLibrary);
        cut = measurement.cut;
        return measurement.bytes;
    }

    // Leaves the children not yet started and waits for the helpers.
    void stop()
    {
        {
            std::lock_guard lock(m_lock);
            m_halt.store(true);
        }
        m_work.notify_all();
        m_threads.clear(); // joins
    }

private:
    // A folder inside a child, handed off by the helper that met it.
    struct Piece {
        std::size_t slot;
        DirectoryReader reader;
        std::string path;
        int depth;
    };

    void work()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_halt)
                return;
            if (!m_pieces.empty()) {
                auto piece = std::move(m_pieces.front());
                m_pieces.pop_front();
                lock.unlock();
                auto part = measurePiece(piece);
                lock.lock();
                add(piece.slot, std::move(part));
                continue;
            }
            if (m_next < m_order.size()) {
                const std::size_t slot = m_next++;
                lock.unlock();
                auto part = measure(slot, [this](const std::string& where) { m_where.set(where); });
                lock.lock();
                add(slot, std::move(part));
                continue;
            }
            if (m_finished == m_order.size())
                return;
            ++m_idle;
            m_idleHint.store(m_idle, std::memory_order_relaxed);
            m_work.wait(lock);
            --m_idle;
            m_idleHint.store(m_idle, std::memory_order_relaxed);
        }
    }

    // Adds a part of a child's measurement; the child is done once every part is in.
    // Called with the lock held.
    void add(std::size_t slot, Measurement part)
    {
        auto& whole = m_results[slot];
        whole.bytes = saturatingAdd(whole.bytes, part.bytes);
        whole.cut = whole.cut || part.cut;
        whole.linked.insert(whole.linked.end(), part.linked.begin(), part.linked.end());
        whole.skips.insert(whole.skips.end(), std::make_move_iterator(part.skips.begin()),
                           std::make_move_iterator(part.skips.end()));
        if (part.error && !whole.error)
            whole.error = part.error;
        if (--m_pending[slot] > 0)
            return;
        m_done[slot] = 1;
        ++m_finished;
        m_ready.notify_all();
        if (m_finished == m_order.size())
            m_work.notify_all();
    }

    // Takes over a folder met inside the child in `slot` when a helper is idle.
    bool handOff(std::size_t slot, DirectoryReader& folder, const std::string& path, int depth)
    {
        if (m_idleHint.load(std::memory_order_relaxed) == 0)
            return false;
        {
            std::lock_guard lock(m_lock);
            if (m_halt || m_pieces.size() >= m_idle)
                return false;
            m_pieces.push_back(Piece{slot, std::move(folder), path, depth});
            ++m_pending[slot];
        }
        m_work.notify_one();
        return true;
    }

    Measurement measure(std::size_t slot, std::function<void(const std::string&)> progress) const
    {
        Measurement out;
        if (m_halt)
            return out;
        try {
            const auto& child = m_children[m_order[slot]];
            const auto path = FileWalker::join(m_folderPath, child.name);
            // Its scope was checked when it was listed.
            DetachedWalkContext context(m_session, out.linked, out.skips, std::move(progress));
            if (!m_threads.empty())
                context.handOffTo([this, slot](DirectoryReader& folder, const std::string& inside,
                                               int depth) {
                    return const_cast<ParallelMeasure*>(this)->handOff(slot, folder, inside, depth);
                });
            FileWalker walker(context);
            out.bytes = walker.entrySize(m_folder, child, path);
            out.cut = walker.wasCut();
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    }

    Measurement measurePiece(Piece& piece)
    {
        Measurement out;
        if (m_halt)
            return out;
        try {
            DetachedWalkContext context(m_session, out.linked, out.skips,
                                        [this](const std::string& where) { m_where.set(where); });
            context.handOffTo([this, slot = piece.slot](DirectoryReader& folder,
                                                        const std::string& inside, int depth) {
                return handOff(slot, folder, inside, depth);
            });
            FileWalker walker(context);
            out.bytes = walker.handedOffSize(std::move(piece.reader), piece.path, piece.depth);
            out.cut = walker.wasCut();
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    }

    ScanSession& m_session;
    const DirectoryReader& m_folder;
    const std::vector<DirectoryEntry>& m_children;
    const std::vector<std::size_t>& m_order;
    const std::string& m_folderPath;
    std::vector<Measurement> m_results;
    std::vector<char> m_done;
    std::vector<int> m_pending; // parts of each child not yet measured
    std::deque<Piece> m_pieces;
    std::size_t m_next = 0;     // the next child to start
    std::size_t m_finished = 0; // children done
    std::size_t m_idle = 0;     // helpers waiting for a piece
    std::atomic<std::size_t> m_idleHint{0};
    std::atomic<bool> m_halt{false};
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::condition_variable m_work;
    WalkWhereabouts m_where;
    std::vector<std::jthread> m_threads; // last, so the helpers stop before the rest goes
};

// Asks the kernel for the pages of `bytes` from `start` in one call, where they would each be
// faulted in one at a time as a level's items are written: a level of many items writes tens
// of megabytes of records. Only a hint: nothing is lost when the kernel cannot.
void prefault(const void* start, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kWorthIt = 64 * 1024;
    if (bytes < kWorthIt)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const auto to = reinterpret_cast<std::uintptr_t>(start) + bytes;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

// Asks for the pages of a long list of records to be taken in large pages where the kernel
// offers them on request: writing a level of many items then costs one fault per two
// megabytes instead of one per page. Only the whole large pages inside the list are marked, so
// nothing beyond it is touched. Only a hint: nothing is lost when the kernel cannot.
void preferLargePages(const void* start, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const auto from = (begin + kLargePage - 1) / kLargePage * kLargePage;
    const auto to = (begin + bytes) / kLargePage * kLargePage;
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

// Largest first, ties in listing order. The order is worked out on indices and applied in
// place, so a level of many items needs no second copy of them; ties are broken by index, so
// the sort needs no buffer of its own either.
void largestFirst(std::vector<ScanItem>& items)
{
    // A level's items fit in memory, so far fewer than four billion of them.
    using Index = std::uint32_t;
    std::vector<Index> order(items.size());
    std::iota(order.begin(), order.end(), Index{0});
    std::sort(order.begin(), order.end(), [&](Index a, Index b) {
        return items[a].bytes != items[b].bytes ? items[a].bytes > items[b].bytes : a < b;
    });
    // Position k takes the item that was at order[k]; each cycle of the permutation is
    // followed once.
    for (Index k = 0; k < order.size(); ++k) {
        if (order[k] == k)
            continue;
        ScanItem held = std::move(items[k]);
        Index j = k;
        while (order[j] != k) {
            const Index from = order[j];
            items[j] = std::move(items[from]);
            order[j] = j;
            j = from;
        }
        items[j] = std::move(held);
        order[j] = j;
    }
}

// The status of one listed entry, as a reader that reads every entry's status gives it.
void readStatus(const DirectoryReader& folder, DirectoryEntry& entry)
{
    // Read in place: the entry keeps the name it was listed with.
    if (DirectoryReader::readStatusAt(folder.fd(), entry) != 0) {
        entry.inode = 0;
        return;
    }
    if (entry.device != folder.self().device)
        entry.isMountPoint = true;
}

// The status of the entries of a slice at the places `which`. The kernel's statx dominates a
// folder of many entries, and it runs in parallel across threads: many entries are split
// between a few.
void readStatus(const DirectoryReader& folder, std::vector<DirectoryEntry>& entries,
                const std::vector<std::uint32_t>& which)
{
    const std::size_t threads =
        which.size() < kParallelStatusEntries
            ? 1
            : std::min<std::size_t>(kMaxMeasuringThreads, platform::usableProcessors());
    const std::size_t share = (which.size() + threads - 1) / std::max<std::size_t>(threads, 1);
    auto readShare = [&folder, &entries, &which](std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i)
            readStatus(folder, entries[which[i]]);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t start = share; start < which.size(); start += share)
        helpers.emplace_back(readShare, start, std::min(which.size(), start + share));
    readShare(0, std::min(share, which.size()));
}

// A buffer that only grows, in pages taken straight from the kernel: it grows by moving its
// pages, never by copying them, and in large pages where the kernel offers them, so a few
// megabytes written once cost a few faults.
class GrowingPages {
public:
    GrowingPages() = default;
    GrowingPages(const GrowingPages&) = delete;
    GrowingPages& operator=(const GrowingPages&) = delete;
    ~GrowingPages()
    {
        if (m_data)
            ::munmap(m_data + m_released, m_capacity - m_released);
    }

    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // Gives back the whole pages before `offset`. A buffer given back in part is not
    // extended again.
    void releaseBefore(std::size_t offset)
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t upTo = std::min(offset, m_size) / page * page;
        if (upTo <= m_released)
            return;
        ::munmap(m_data + m_released, upTo - m_released);
        m_released = upTo;
    }

    // Room for `bytes` more at the end; nullptr when the kernel has none.
    char* extend(std::size_t bytes)
    {
        if (m_size + bytes > m_capacity) {
            constexpr std::size_t kStep = 2 * 1024 * 1024;
            const std::size_t wanted =
                (std::max(m_capacity * 2, m_size + bytes) + kStep - 1) / kStep * kStep;
            void* grown = m_data ? ::mremap(m_data, m_capacity, wanted, MREMAP_MAYMOVE)
                                 : ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (grown == MAP_FAILED)
                return nullptr;
            m_data = static_cast<char*>(grown);
            m_capacity = wanted;
            preferLargePages(m_data, m_capacity);
        }
        char* at = m_data + m_size;
        m_size += bytes;
        return at;
    }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_released = 0; // bytes from the start already given back
};

// A large folder's listing, read ahead whole by name, with its entries' status read in the
// order of their inode numbers. A file system lists a large folder by the hash of each name,
// while the kernel's records of its files lie roughly in the order the files were made: statx
// in the listing's order reaches them at random, in the order of their inode numbers one after
// the other. The entries are then taken a slice at a time in listing order, and the room of
// what was taken is given back as they go, so the level's items take its place.
class ListingAhead {
public:
    // Lists `folder` by name and reads its entries' status; holds nothing when it cannot be
    // listed to its end.
    ListingAhead(const DirectoryReader& folder, std::stop_token stop)
    {
        const bool whole = DirectoryReader::listNames(
            folder.fd(),
            [&](std::string_view name, std::uint64_t inode, std::optional<EntryType> type) {
                if (!m_whole)
                    return;
                char* record = name.size() <= kLongestName
                                   ? m_entries.extend(recordBytes(name.size()))
                                   : nullptr;
                if (!record || m_count == std::numeric_limits<std::uint32_t>::max()) {
                    m_whole = false;
                    return;
                }
                std::memcpy(record, &inode, sizeof inode);
                record[kTypeAt] = static_cast<char>(type ? static_cast<int>(*type) : kNoType);
                record[kLengthAt] = static_cast<char>(name.size());
                std::memcpy(record + kNameAt, name.data(), name.size());
                record[kNameAt + name.size()] = '\0';
                ++m_count;
            },
            stop);
        m_whole = m_whole && whole;
        if (!m_whole || m_count == 0 || !m_statuses.extend(m_count * sizeof(Status))) {
            m_whole = false;
            return;
        }
        // Written in inode order, so at random places: every page is asked for at once.
        prefault(m_statuses.data(), m_statuses.size());
        auto* statuses = reinterpret_cast<Status*>(m_statuses.data());
        for (std::size_t i = 0; i < m_count; ++i)
            new (statuses + i) Status{};

        // The entries by inode number, each with its place in the listing.
        struct Place {
            std::uint64_t inode;
            std::uint32_t position;
            std::uint32_t offset; // of its record, in eight-byte units
        };
        GrowingPages places;
        if (!places.extend(m_count * sizeof(Place))) {
            m_whole = false;
            return;
        }
        auto* order = reinterpret_cast<Place*>(places.data());
        for (std::size_t i = 0, offset = 0; i < m_count; ++i) {
            const char* record = m_entries.data() + offset;
            std::uint64_t inode = 0;
            std::memcpy(&inode, record, sizeof inode);
            if (offset / 8 > std::numeric_limits<std::uint32_t>::max()) {
                m_whole = false;
                return;
            }
            order[i] =
                Place{inode, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(offset / 8)};
            offset += recordBytes(static_cast<unsigned char>(record[kLengthAt]));
        }
        std::sort(order, order + m_count,
                  [](const Place& a, const Place& b) { return a.inode < b.inode; });

        const std::size_t threads =
            std::min<std::size_t>(kMaxMeasuringThreads, platform::usableProcessors());
        const std::size_t share = (m_count + threads - 1) / std::max<std::size_t>(threads, 1);
        // Each thread takes a run of neighbouring inode numbers.
        auto readShare = [&](std::size_t start, std::size_t end) {
            // The names and the statuses are reached at random places: the ones a few
            // entries on are asked for while this one's status is read.
            constexpr std::size_t kAhead = 8;
            DirectoryEntry entry;
            for (std::size_t i = start; i < end; ++i) {
                if (stop.stop_requested())
                    return;
                if (i + kAhead < end) {
                    __builtin_prefetch(m_entries.data() + order[i + kAhead].offset * 8);
                    __builtin_prefetch(statuses + order[i + kAhead].position, 1);
                }
                const auto& at = order[i];
                const char* record = m_entries.data() + at.offset * std::size_t{8};
                entry.name.assign(record + kNameAt, static_cast<unsigned char>(record[kLengthAt]));
                if (DirectoryReader::readStatusAt(folder.fd(), entry) != 0 ||
                    entry.inode != at.inode)
                    continue; // a mount point or a changed entry: read again when taken
                auto& status = statuses[at.position];
                status.allocatedBytes = entry.allocatedBytes;
                status.device = entry.device;
                status.inode = entry.inode;
                status.linkCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                    entry.linkCount, std::numeric_limits<std::uint32_t>::max()));
                status.type = entry.type;
                status.isMountPoint = entry.isMountPoint || entry.device != folder.self().device;
            }
        };
        std::vector<std::jthread> helpers;
        for (std::size_t start = share; start < m_count; start += share)
            helpers.emplace_back(readShare, start, std::min(m_count, start + share));
        readShare(0, std::min(share, m_count));
    }

    // Whether the folder was listed to its end; otherwise nothing is held.
    bool isWhole() const { return m_whole; }
    // How many entries it listed.
    std::size_t size() const { return m_whole ? m_count : 0; }

    // Appends the next entries in listing order to `out`, at most `most` of them, each with
    // its status where it was read ahead; `unread` gets the places in `out` of those whose
    // status is still to be read.
    void takeSlice(std::vector<DirectoryEntry>& out, std::size_t most,
                   std::vector<std::uint32_t>& unread)
    {
        if (!m_whole)
            return;
        const auto* statuses = reinterpret_cast<const Status*>(m_statuses.data());
        for (std::size_t n = 0; n < most && m_next < m_count; ++n, ++m_next) {
            const char* record = m_entries.data() + m_offset;
            const auto length = static_cast<unsigned char>(record[kLengthAt]);
            m_offset += recordBytes(length);
            auto& entry = out.emplace_back();
            entry.name.assign(record + kNameAt, length);
            std::memcpy(&entry.inode, record, sizeof entry.inode);
            const int type = static_cast<unsigned char>(record[kTypeAt]);
            entry.type = type == kNoType ? EntryType::other : static_cast<EntryType>(type);
            const auto& status = statuses[m_next];
            if (status.inode == 0) {
                unread.push_back(static_cast<std::uint32_t>(out.size() - 1));
                continue;
            }
            entry.hasStatus = true;
            entry.type = status.type;
            entry.allocatedBytes = status.allocatedBytes;
            entry.device = status.device;
            entry.inode = status.inode;
            entry.linkCount = status.linkCount;
            entry.isMountPoint = status.isMountPoint;
        }
        m_entries.releaseBefore(m_offset);
        m_statuses.releaseBefore(m_next * sizeof(Status));
    }

private:
    // An entry as listed: its inode number, its type, the length of its name and the name
    // with a NUL after it, for statx; each record starts on eight bytes.
    static constexpr std::size_t kTypeAt = 8;
    static constexpr std::size_t kLengthAt = 9;
    static constexpr std::size_t kNameAt = 10;
    static constexpr std::size_t kLongestName = 255;
    static constexpr int kNoType = 0xff;
    static constexpr std::size_t recordBytes(std::size_t nameLength)
    {
        return (kNameAt + nameLength + 1 + 7) / 8 * 8;
    }

    // What a level reads of a child's status (here and in FileWalker::entrySize).
    struct Status {
        std::int64_t allocatedBytes = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0; // 0 where nothing was read
        std::uint32_t linkCount = 0;
        EntryType type = EntryType::other;
        bool isMountPoint = false;
    };

    GrowingPages m_entries;
    GrowingPages m_statuses; // in listing order
    std::size_t m_count = 0;
    std::size_t m_next = 0;   // the next entry to take
    std::size_t m_offset = 0; // its record's
    bool m_whole = true;
};

// The category as a result of its own, or none when it lists nothing.
std::vector<ScanCategory> alone(ScanCategory category)
{
    std::vector<ScanCategory> out;
    if (!category.items.empty())
        out.push_back(std::move(category));
    return out;
}

} // namespace

std::string DiskMapScan::folderName(const std::string& path)
{
    const auto trimmed = trimmedTrailingSlashes(path);
    const auto slash = trimmed.rfind('/');
    auto name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    return name.empty() ? std::string("Home") : name;
}

ScanCategory DiskMapScan::category(const std::string& folderPath, const std::string& title,
                                   const std::optional<std::string>& subtitle)
{
    const auto folder = trimmedTrailingSlashes(folderPath);
    ScanCategory category;
    category.id = "duskmap:" + folder;
    category.section = Section::duskmap;
    category.title = title;
    category.subtitle = subtitle;
    category.iconName = std::string(symbolName(Section::duskmap));
    category.status = CategoryStatus::ready;

    // The reader stays open while the children are measured: they are opened through it. A
    // huge folder is taken a slice of entries at a time, so the full records of its entries
    // are never held all at once; each slice is listed by name, then its entries' status is
    // read on a few threads. A folder of more than one slice is held whole only as its names
    // and the part of each status a level reads, read ahead.
    auto reader = DirectoryReader::open(folder, EntryDetail::typeOnly);
    if (!reader.isOpen())
        return category;
    const std::uint64_t folderDevice = reader.self().device;
    std::vector<DirectoryEntry> children;
    // A folder that fills more than one slice is listed ahead whole, its entries' status read
    // in the order that reaches them fastest, and then taken from that listing, from its
    // first entry on.
    std::optional<ListingAhead> ahead;
    bool firstSlice = true;
    auto readSlice = [&] {
        children.clear();
        std::vector<std::uint32_t> unread;
        if (ahead) {
            ahead->takeSlice(children, kSliceEntries, unread);
        } else {
            while (children.size() < kSliceEntries) {
                auto child = reader.next(m_session.stopToken());
                if (!child)
                    break;
                children.push_back(std::move(*child));
            }
            if (std::exchange(firstSlice, false) && children.size() == kSliceEntries) {
                ahead.emplace(reader, m_session.stopToken());
                if (ahead->isWhole()) {
                    children.clear();
                    ahead->takeSlice(children, kSliceEntries, unread);
                } else {
                    ahead.reset();
                }
            }
            if (!ahead) {
                unread.resize(children.size());
                std::iota(unread.begin(), unread.end(), std::uint32_t{0});
            }
        }
        readStatus(reader, children, unread);
    };
    readSlice();
    if (children.empty())
        return category;
    // What the file system says holds for every child on the folder's own file system, so it
    // is asked once.
    const auto folderProbe = ScanScope::probe(folder);
    const bool scoped = m_session.section() && ScanScope::appliesTo(*m_session.section());
    const bool local = folderProbe.volumeIsLocal == true;
    // Only a child named like a library's root can be one, unless the folder is in one.
    const bool everyChildMayBeLibrary = ScanScope::normalise(folder) != folder ||
                                        ScanScope::isInsideMediaLibrary(folder, m_session.home());
    auto libraryExclusion = [&](const std::string& path) {
        if (everyChildMayBeLibrary)
            return ScanScope::mediaLibraryExclusion(path, m_session.home(),
                                                    m_session.userSelectedRoots());
        return m_session.pathFilter().childMediaLibraryExclusion(path);
    };
    // When the folder's own path passes the rules on text, only a child's own name can fail
    // them, which the session's path filter judges without building anything.
    const bool folderPassesText =
        ScanScope::normalise(folder) == folder &&
        !ScanScope::pathExclusion(folder, m_session.home()) &&
        !ScanScope::mediaLibraryExclusion(folder, m_session.home(), m_session.userSelectedRoots());
    // Only on a removable volume does the verdict on the volume depend on the path (chosen
    // roots may hold it); elsewhere it is the folder's for every child.
    const bool volumeVerdictVaries =
        folderProbe.volumeIsRemovable == true || folderProbe.volumeIsEjectable == true;
    const auto folderVolumeVerdict =
        ScanScope::volumeExclusion(folder, folderProbe, m_session.userSelectedRoots());
    auto sameVolumeExclusion = [&](const std::string& path) {
        if (!folderPassesText)
            return ScanScope::exclusion(path, m_session.home(), folderProbe,
                                        m_session.userSelectedRoots());
        if (auto reason = m_session.pathFilter().childExclusion(path))
            return reason;
        if (!volumeVerdictVaries)
            return folderVolumeVerdict;
        return ScanScope::volumeExclusion(path, folderProbe, m_session.userSelectedRoots());
    };
    ChildWalkContext onLocalVolume(m_session, true);

    // Each child's fate is decided here from its name, its listing and the folder's probe;
    // the children on the folder's own local volume are then measured on helper threads while
    // this thread takes every child in listing order, so results, reports and the owner of a
    // file shared by several children come out as if measured one after the other.
    // Returns false when the scan was asked to stop.
    auto measureSlice = [&](std::vector<ScanItem>& items) {
        std::vector<Step> steps(children.size());
        std::vector<std::size_t> detached;
        std::string path; // one buffer for every child's path
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto& child = children[i];
            path.assign(folder);
            if (path.back() != '/')
                path += '/';
            path += child.name;
            auto& step = steps[i];
            if (libraryExclusion(path)) {
                step.kind = Step::library;
                continue;
            }
            const bool sameVolume =
                child.hasStatus && child.device == folderDevice && !child.isMountPoint;
            if (!sameVolume || !scoped || !local) {
                step.kind = Step::withSession;
                continue;
            }
            if (auto reason = sameVolumeExclusion(path)) {
                step.kind = Step::excluded;
                step.reason = *reason;
                continue;
            }
            if (child.isSymlink())
                continue; // a link measures nothing
            // A file's size is in its listing: only folders are worth a helper thread.
            if (!child.isDirectory()) {
                step.kind = Step::file;
                continue;
            }
            step.kind = Step::detached;
            step.slot = detached.size();
            detached.push_back(i);
        }
        // The records this slice is expected to keep: every child but links, what is out of
        // scope and files that take no room.
        std::size_t expected = 0;
        for (std::size_t i = 0; i < children.size(); ++i)
            if (steps[i].kind != Step::skip && steps[i].kind != Step::excluded &&
                (steps[i].kind != Step::file || children[i].allocatedBytes > 0))
                ++expected;
        prefault(items.data() + items.size(),
                 std::min(expected, items.capacity() - items.size()) * sizeof(ScanItem));
        ParallelMeasure measures(m_session, reader, children, detached, folder);

        // The path and the id are built in buffers kept across children, so a child costs
        // only the texts its item keeps.
        std::string id;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto& child = children[i];
            const auto& step = steps[i];
            path.assign(folder);
            if (path.back() != '/')
                path += '/';
            path += child.name;
            m_session.progress(path);
            if (m_session.stopRequested())
                return false;
            if (step.kind == Step::skip)
                continue;
            if (step.kind == Step::excluded) {
                m_session.reportSkip(path, step.reason);
                continue;
            }
            // The item is made in its place in the level, once the child is known to be
            // listed. Each text is allocated to its length (a copy made by assignment or by
            // appending keeps spare room): a level holds them for every child.
            auto listed = [&]() -> ScanItem& {
                auto& item = items.emplace_back();
                id.assign("space:");
                id += path;
                item.id = std::string_view(id);
                item.path = std::string(path);
                item.displayName = std::string(child.name);
                item.kind = ItemKind::other;
                return item;
            };
            if (step.kind == Step::library) {
                // Listed without being opened, until the person opens it.
                auto& item = listed();
                item.detail = "Folder";
                item.countsTowardTotal = false;
                item.isSizeMeasured = false;
                continue;
            }
            bool cut = false;
            std::int64_t bytes = 0;
            if (step.kind == Step::detached) {
                bytes = measures.settle(step.slot, cut);
            } else if (step.kind == Step::file) {
                bytes = FileWalker(onLocalVolume).entrySize(reader, child, path);
            } else {
                const bool sameVolume =
                    child.hasStatus && child.device == folderDevice && !child.isMountPoint;
                if (sameVolume && scoped) {
                    if (auto reason = ScanScope::exclusion(path, m_session.home(), folderProbe,
                                                           m_session.userSelectedRoots())) {
                        m_session.reportSkip(path, *reason);
                        continue;
                    }
                } else if (m_session.isOutOfScope(path)) {
                    continue;
                }
                if (!child.hasStatus || child.isSymlink())
                    continue; // vanished, or a link, which measures nothing
                ChildWalkContext onFolderVolume(m_session, local);
                FileWalker walker = sameVolume ? FileWalker(onFolderVolume) : FileWalker(m_session);
                bytes = walker.directorySize(path);
                cut = walker.wasCut();
            }
            if (bytes < 1)
                continue;
            // A folder holding nothing takes only its own blocks: there is nothing to show in it.
            if (child.isDirectory() && bytes <= child.allocatedBytes)
                continue;
            auto& item = listed();
            item.bytes = bytes;
            // Only what could not be read or entered, or a stop, leaves a figure short of the
            // whole: every figure shown says when it is only a floor.
            item.isLowerBound = cut || m_session.stopRequested();
            if (child.isDirectory())
                item.detail = "Folder";
        }
        return true;
    };
    // The items are written straight into the category, which is given room for every entry
    // the folder lists: a level is never copied from one list into another, nor grown by
    // copies of itself. Entries made after the folder was first listed only make the list
    // grow as any list would.
    const std::size_t room = std::max(children.size(), ahead ? ahead->size() : 0);
    category.items.reserve(room);
    preferLargePages(category.items.data(), room * sizeof(ScanItem));
    for (;;) {
        if (!measureSlice(category.items))
            break;
        readSlice();
        if (children.empty())
            break;
    }
    // The sort's working space takes the place of the listing's, not a place beside it.
    children = std::vector<DirectoryEntry>();
    largestFirst(category.items);
    return category;
}

std::vector<ScanCategory> DiskMapScan::scanHome()
{
    const auto& home = m_session.home();
    auto result = category(home, "Largest items in " + folderName(home),
                           std::string("Tap a folder to drill in"));
    return alone(std::move(result));
}

std::vector<ScanCategory> DiskMapScan::scanFolder(const std::string& rawPath)
{
    const auto path = trimmedTrailingSlashes(rawPath);
    const auto name = folderName(path);
    if (auto reason = m_session.exclusion(path))
        throw EngineError::outOfScope(name, *reason);
    int error = 0;
    auto status = DirectoryReader::status(path, &error);
    if (!status) {
        if (error == ENOENT || error == ENOTDIR)
            return {};
        throw EngineError::cleanFailed("Can't open " + name + ": " + std::strerror(error));
    }
    // A link to a folder is opened where it leads, as a drill-down names it on purpose.
    std::string folder = path;
    if (status->isSymlink()) {
        auto resolved = FileWalker::resolvedRoot(path);
        if (!resolved)
            return {};
        if (auto reason = m_session.exclusion(*resolved))
            throw EngineError::outOfScope(name, *reason);
        status = DirectoryReader::status(*resolved, &error);
        if (!status)
            return {};
        folder = *resolved;
    }
    if (!status->isDirectory())
        throw EngineError::cleanFailed(name + " is a file, not a folder.");
    {
        auto reader = DirectoryReader::open(folder, EntryDetail::typeOnly);
        if (!reader.isOpen())
            throw EngineError::cleanFailed("Can't open " + name + ": " +
                                           std::strerror(reader.error()));
    }
    return alone(category(folder, "Largest items in " + name, std::nullopt));
}

} // namespace varnelle
