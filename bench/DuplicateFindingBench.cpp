// Duplicate finding over a generated set, side by side with `jdupes -r` and `rmlint`, and one
// disk-map level of a large folder side by side with `du -d1`. Warm cache: the set is written
// just before, and each benchmark's first iteration reads it once more.
//
// Every contender runs in a child process, so its peak resident memory (ru_maxrss from wait4)
// is its own; the counter "peak_rss_kb" reports it.
//
// The duplicate set (about 2.4 GB in $TMPDIR or /tmp, removed at exit): 1,600 files of
// 1–2 MB in 40 folders: 400 files with one identical copy elsewhere, 400 with a copy that
// differs only in the last byte (same size, same first 256 KiB), 400 of a shared size that
// differ early, and hard links, which are never duplicates. VARNELLE_BENCH_DUPES=<folder> uses
// an existing folder instead and leaves it alone. The disk-map tree is 50 folders holding
// 1,000 files each (VARNELLE_BENCH_MAP=<folder> measures an existing folder).

#include "core/scan/ScanEventCoalescer.h"
#include "engine/base/EngineSinks.h"
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/scans/DiskMapScan.h"
#include "engine/scans/ScanSession.h"
#include "engine/walk/FileWalker.h"
#include "platform/FdDelete.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace varnelle;

fs::path makeTempFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a benchmark folder");
    return pattern;
}

void writeBytes(const fs::path& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        throw std::runtime_error("cannot write the benchmark set");
    ::close(fd);
}

std::string content(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; i += 4) {
        state = state * 1103515245u + 12345u;
        for (std::size_t k = 0; k < 4 && i + k < size; ++k)
            data[i + k] = static_cast<char>(state >> (8 * k));
    }
    return data;
}

fs::path makeDuplicateSet()
{
    const auto root = makeTempFolder("varnelle-bench-dupes");
    constexpr int kFolders = 40;
    for (int f = 0; f < kFolders; ++f)
        fs::create_directories(root / ("folder-" + std::to_string(f)) / "inner");
    auto place = [&](int n, const std::string& name) {
        const auto folder = root / ("folder-" + std::to_string(n % kFolders));
        return (n % 3 == 0 ? folder / "inner" : folder) / name;
    };
    for (int i = 0; i < 400; ++i) {
        const auto size = 1'000'000 + static_cast<std::size_t>(i) * 2'500;
        // A real duplicate pair.
        auto data = content(size, static_cast<unsigned>(i));
        writeBytes(place(i, "dup-" + std::to_string(i) + ".bin"), data);
        writeBytes(place(i + 17, "dup-" + std::to_string(i) + "-copy.bin"), data);
        // Same size and prefix, another last byte.
        auto tail = content(size + 1'000'000, static_cast<unsigned>(i + 100'000));
        writeBytes(place(i + 5, "tail-" + std::to_string(i) + ".bin"), tail);
        tail.back() = static_cast<char>(tail.back() ^ 0x5a);
        writeBytes(place(i + 23, "tail-" + std::to_string(i) + "-other.bin"), tail);
        // A shared size, different from the start.
        writeBytes(place(i + 11, "same-size-" + std::to_string(i) + ".bin"),
                   content(1'500'000, static_cast<unsigned>(i + 200'000)));
        // Second names of one file.
        if (i % 10 == 0)
            fs::create_hard_link(place(i, "dup-" + std::to_string(i) + ".bin"),
                                 place(i + 29, "link-" + std::to_string(i) + ".bin"));
    }
    return root;
}

fs::path makeMapTree()
{
    const auto root = makeTempFolder("varnelle-bench-map");
    const std::string block(16384, 'm');
    unsigned seed = 99;
    for (int top = 0; top < 50; ++top)
        for (int sub = 0; sub < 10; ++sub) {
            const auto dir = root / ("top-" + std::to_string(top)) / ("sub-" + std::to_string(sub));
            fs::create_directories(dir);
            for (int file = 0; file < 100; ++file) {
                seed = seed * 1103515245u + 12345u;
                writeBytes(dir / ("f-" + std::to_string(file)),
                           block.substr(0, (seed >> 8) % block.size()));
            }
        }
    return root;
}

const fs::path& sharedFolder(const char* variable, fs::path (*make)())
{
    static std::map<std::string, fs::path> folders;
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto it = folders.find(variable);
    if (it != folders.end())
        return it->second;
    fs::path root;
    if (const char* given = std::getenv(variable)) {
        root = given;
    } else {
        root = make();
        static std::vector<fs::path> made;
        made.push_back(root);
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit([] {
                for (const auto& path : made)
                    platform::FdDelete::remove(path);
            });
        }
    }
    return folders.emplace(variable, root).first->second;
}

// Runs `work` in a forked child; returns the child's peak resident memory in KiB.
long inChild(const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the contender failed");
    return usage.ru_maxrss;
}

// Runs a program (no shell) with its output sent to /dev/null; returns its peak memory.
long runProgram(std::vector<std::string> args, const fs::path& cwd = "/tmp")
{
    return inChild([&] {
        if (::chdir(cwd.c_str()) != 0)
            return 1;
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execve(argv[0], argv.data(), environ);
        return 127;
    });
}

class OpenContext : public WalkContext {
public:
    bool stopRequested() const override { return false; }
    bool isOutOfScope(const std::string&) override { return false; }
    bool isOutOfScopeByPath(const std::string&) override { return false; }
    bool canDescend(const std::string&, int) override { return true; }
    void progress(const std::string&) override {}
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return m_linked.insert({device, inode}).second;
    }

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_linked;
};

void report(benchmark::State& state, long peakKiB)
{
    state.counters["peak_rss_kb"] = static_cast<double>(peakKiB);
}

void BM_DuplicatesVarnelle(benchmark::State& state)
{
    const auto& root = sharedFolder("VARNELLE_BENCH_DUPES", makeDuplicateSet);
    long peak = 0;
    for (auto _ : state) {
        peak = inChild([&] {
            OpenContext context;
            std::vector<FileEntry> entries;
            FileWalker(context).forEachFile(root.string(), 64, 1 << 30, [&](const FileEntry& e) {
                entries.push_back(e);
                return true;
            });
            const auto surplus = DuplicateFinder(context).surplusCopies(entries);
            return surplus.size() >= 400 ? 0 : 2;
        });
    }
    report(state, peak);
}

void BM_DuplicatesJdupes(benchmark::State& state)
{
    const auto& root = sharedFolder("VARNELLE_BENCH_DUPES", makeDuplicateSet);
    if (!fs::exists("/usr/bin/jdupes")) {
        state.SkipWithError("jdupes is not installed");
        return;
    }
    long peak = 0;
    for (auto _ : state)
        peak = runProgram({"/usr/bin/jdupes", "-r", "-q", root.string()});
    report(state, peak);
}

void BM_DuplicatesRmlint(benchmark::State& state)
{
    const auto& root = sharedFolder("VARNELLE_BENCH_DUPES", makeDuplicateSet);
    if (!fs::exists("/usr/bin/rmlint")) {
        state.SkipWithError("rmlint is not installed");
        return;
    }
    // rmlint moves an existing output file aside before writing, and as root it would do
    // that to /dev/null itself: its report goes to a file of the benchmark's own instead.
    const auto outputFolder = makeTempFolder("varnelle-bench-rmlint");
    const auto output = (outputFolder / "fdupes.txt").string();
    long peak = 0;
    for (auto _ : state)
        peak = runProgram({"/usr/bin/rmlint", "-T", "df", "-o", "fdupes:" + output, "--size", "1M",
                           root.string()},
                          outputFolder);
    platform::FdDelete::remove(outputFolder);
    report(state, peak);
}

void BM_DiskMapLevelVarnelle(benchmark::State& state)
{
    const auto& root = sharedFolder("VARNELLE_BENCH_MAP", makeMapTree);
    long peak = 0;
    for (auto _ : state) {
        peak = inChild([&] {
            EngineSinks sinks;
            ScanEventCoalescer coalescer;
            std::atomic<double> openWait{8.0};
            ScanSession session({Section::duskmap, root.string(), {}, {}}, sinks, coalescer,
                                openWait);
            const auto category = DiskMapScan(session).category(root.string(), "bench", {});
            return category.items.empty() ? 2 : 0;
        });
    }
    report(state, peak);
}

void BM_DiskMapLevelDu(benchmark::State& state)
{
    const auto& root = sharedFolder("VARNELLE_BENCH_MAP", makeMapTree);
    long peak = 0;
    for (auto _ : state)
        peak = runProgram({"/usr/bin/du", "-d1", "--block-size=1", root.string()});
    report(state, peak);
}

} // namespace

BENCHMARK(BM_DuplicatesVarnelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DuplicatesJdupes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DuplicatesRmlint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DiskMapLevelVarnelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DiskMapLevelDu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
