// Full recursive sizing of a generated tree with DirectoryReader, side by side with
// `du -s --block-size=1` over the same tree (warm cache: the first iteration warms it).
//
// The tree (100,000 files in 1,100 folders, sizes 0–16 KB) is made once per run in $TMPDIR
// (or /tmp) and removed at exit. VARNELLE_BENCH_TREE=<folder> measures an existing folder
// instead and leaves it alone.

#include "core/base/Saturating.h"
#include "platform/DirectoryReader.h"
#include "platform/FdDelete.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Both benchmarks size one shared tree, which is built or taken from the environment on first use,
// outside the timed loops. One walks it in this process, opening a reader per folder and adding
// into totals and a hard-link set shared by the whole walk. The other starts du for each iteration
// and parses its output. The walk also runs du once after timing, so both byte totals appear side
// by side.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using varnelle::platform::DirectoryEntry;
using varnelle::platform::DirectoryReader;

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 10;
// The generated tree gives 101,100 entries: 100,000 files, 1,000 subfolders and 100 top folders.
// The root is not counted as an entry.
constexpr int kFilesPerFolder = 100;

fs::path makeTree()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp. mkdtemp overwrites the X characters
    // in place, so pattern holds the real folder name afterwards.
    std::string pattern =
        std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/varnelle-bench-tree-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make the benchmark tree");
    const fs::path root = pattern;
    const std::string block(16384, 'v');
    // The fixed seed gives the same sizes on every run; the unsigned multiplication wraps by
    // definition.
    unsigned seed = 12345;
    for (int top = 0; top < kTopFolders; ++top) {
        for (int sub = 0; sub < kSubFolders; ++sub) {
            const auto dir = root / ("top-" + std::to_string(top)) / ("sub-" + std::to_string(sub));
            fs::create_directories(dir);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                seed = seed * 1103515245u + 12345u;
                const int fd = ::open((dir / ("file-" + std::to_string(file) + ".dat")).c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                // The remainder stays below the block length, so the write never reads past the
                // block. The first file gets 7190 bytes.
                const auto size = static_cast<std::size_t>((seed >> 8) % block.size());
                if (fd < 0 || ::write(fd, block.data(), size) != static_cast<ssize_t>(size))
                    throw std::runtime_error("cannot write the benchmark tree");
                ::close(fd);
            }
        }
    }
    return root;
}

const fs::path& tree()
{
    static fs::path root;
    static std::once_flag once;
    std::call_once(once, [] {
        if (const char* given = std::getenv("VARNELLE_BENCH_TREE")) {
            root = given;
            return;
        }
        root = makeTree();
        // Registered after root is constructed, so the handler runs before root is destroyed. A
        // given folder returns earlier and is never removed.
        std::atexit([] { varnelle::platform::FdDelete::remove(root); });
    });
    return root;
}

struct Totals {
    std::int64_t bytes = 0;
    std::int64_t entries = 0;
};

// Counts like du: every entry's allocated bytes (folders included), a hard-linked file once,
// nothing below another mount.
void sizeTree(DirectoryReader& reader, Totals& totals,
              std::set<std::pair<std::uint64_t, std::uint64_t>>& links)
{
    while (auto entry = reader.next()) {
        if (!entry->hasStatus)
            continue;
        ++totals.entries;
        // Only entries with several links enter the set, which keeps it small. A file with two
        // names adds two entries but its bytes once.
        if (entry->linkCount > 1 && !entry->isDirectory() &&
            !links.insert({entry->device, entry->inode}).second)
            continue;
        totals.bytes = varnelle::saturatingAdd(totals.bytes, entry->allocatedBytes);
        // A mount point's own bytes are already added; only its contents are skipped. A folder
        // that won't open likewise keeps its own bytes.
        if (entry->isDirectory() && !entry->isMountPoint) {
            auto child = reader.openChild(*entry);
            if (child.isOpen())
                sizeTree(child, totals, links);
        }
    }
}

Totals readerTotals(const fs::path& root)
{
    Totals totals;
    auto reader = DirectoryReader::open(root);
    if (!reader.isOpen())
        return totals;
    // The walk adds only what next() returns, so the root folder's own allocation goes in here, as
    // du includes it.
    totals.bytes = reader.self().allocatedBytes;
    std::set<std::pair<std::uint64_t, std::uint64_t>> links;
    sizeTree(reader, totals, links);
    return totals;
}

// Runs du as a child (no shell) and returns the byte count it prints.
std::int64_t duBytes(const fs::path& root)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on stdout loses close-on-exec, while the original pipe ends close when du
    // starts. The parent must close its write end too, or the read loop would never see end of
    // file.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string path = root.string();
    char du[] = "du", s[] = "-s", block[] = "--block-size=1";
    char* argv[] = {du, s, block, path.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "du", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Drained before waiting, so du cannot block on a full pipe.
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Parsing stops at the tab before the path: "4096", tab, "/tmp/x" gives 4096.
    return std::strtoll(text.c_str(), nullptr, 10);
}

void BM_DirectoryReaderTreeSize(benchmark::State& state)
{
    const auto& root = tree();
    Totals totals;
    for (auto _ : state) {
        totals = readerTotals(root);
        benchmark::DoNotOptimize(totals.bytes);
    }
    state.counters["bytes"] = static_cast<double>(totals.bytes);
    state.counters["entries"] = static_cast<double>(totals.entries);
    state.counters["du_bytes"] = static_cast<double>(duBytes(root));
    // Multiplied by iterations and divided by elapsed time: 101,100 entries over 10 iterations in
    // 2 s give 505,500 per second.
    state.counters["entries_per_s"] = benchmark::Counter(
        static_cast<double>(totals.entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DirectoryReaderTreeSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuTreeSize(benchmark::State& state)
{
    const auto& root = tree();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = duBytes(root);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
// Wall time is needed because du works in a child process, whose processor time is not charged to
// the benchmark thread.
BENCHMARK(BM_DuTreeSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
