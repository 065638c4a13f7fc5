// varnelle-scan: a small driver around the maintenance engine, for people and benchmarks.
//
//   varnelle-scan [--section cleanup|applications|…] [--home DIR] [--events] [--quiet]
//                 [--du] [--clean ID…] [--clean-safe]
//   varnelle-scan --map DIR [--home DIR] [--quiet] [--du]
//   varnelle-scan --bench [--files N] [--dir DIR] [--rounds N]
//
// --map lists one disk-map level of DIR (a drill-down). --du measures every listed item again
// with du and prints both figures side by side, then the share of du's bytes the items hold:
// every folder is counted whole, so that share is 100 % unless something could not be read,
// and then the figures are not comparable with du's. --clean moves the listed items with those ids
// (or, with
// --clean-safe, every item selected by default) to the Trash of $XDG_DATA_HOME. --bench generates a
// home of N files (200,000 by default) and times the cleanup scan against du and gdu over the same
// roots, the readers taking turns round after round (--rounds, 5 by default); it prints medians.
// Each reader is a whole process timed from its start to its exit: the scan runs in a process
// of its own (this program with --bench-once), as du and gdu do.

#include "PeerPipe.h"
#include "core/base/Errors.h"
#include "core/base/Section.h"
#include "core/text/ByteCountFormatting.h"
#include "engine/LinuxMaintenanceEngine.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace varnelle;
using Clock = std::chrono::steady_clock;

namespace {

struct Arguments {
    Section section = Section::cleanup;
    std::optional<fs::path> home;
    bool events = false;
    bool quiet = false;
    bool du = false;
    bool cleanSafe = false;
    std::vector<std::string> cleanIDs;
    bool bench = false;
    // --bench-once ROOT: one timed scan of a benchmark's tree (run by --bench itself).
    std::optional<fs::path> benchOnce;
    std::optional<std::string> map;
    long files = 200'000;
    int rounds = 5;
    fs::path benchDir = "/var/tmp/varnelle-bench";
};

std::string bytesText(std::int64_t bytes)
{
    return formattedBytes(bytes) + " (" + std::to_string(bytes) + " B)";
}

std::string describe(const ScanEvent& e)
{
    std::ostringstream out;
    out << name(e.kind());
    if (auto s = e.getIf<ScanEvent::SectionStarted>())
        out << " " << rawValue(s->section);
    else if (auto c = e.getIf<ScanEvent::CategoryStarted>())
        out << " " << c->category.id;
    else if (auto f = e.getIf<ScanEvent::ItemFound>())
        out << " " << f->item.bytes << " " << f->item.path;
    else if (auto u = e.getIf<ScanEvent::CategoryUpdated>())
        out << " " << u->categoryID << " items=" << u->itemCount << " bytes=" << u->bytes;
    else if (auto k = e.getIf<ScanEvent::ScopeSkipped>())
        out << " " << k->scope << " (" << ScanScope::rawValue(k->reason) << ")";
    else if (auto x = e.getIf<ScanEvent::Cancelled>())
        out << " categories=" << x->summary.categories.size();
    return out.str();
}

// Peer programs run through varnelle-peer-runner, a small program of its own beside this one:
// a child forked from this process would start with this process's libraries resident, and
// its peak (wait4's ru_maxrss) would count them as its own. The runner forks and execs each
// program (no shell), waits for it and answers with its exit status and peak memory.
namespace peers {

int requests = -1;
int replies = -1;
pid_t runner = -1;

using peerpipe::readAll;
using peerpipe::Reply;
using peerpipe::writeAll;

void start()
{
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    const auto program = (self.parent_path() / "varnelle-peer-runner").string();
    int toRunner[2];
    int fromRunner[2];
    if (::pipe2(toRunner, O_CLOEXEC) != 0)
        return;
    if (::pipe2(fromRunner, O_CLOEXEC) != 0) {
        ::close(toRunner[0]);
        ::close(toRunner[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toRunner[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromRunner[1], 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toRunner[0]);
    ::close(fromRunner[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot run %s: peers are not measured\n", program.c_str());
        ::close(toRunner[1]);
        ::close(fromRunner[0]);
        return;
    }
    requests = toRunner[1];
    replies = fromRunner[0];
    runner = pid;
    // The runner ends when its requests end; it is waited for so nothing outlives the run.
    std::atexit([] {
        ::close(requests);
        ::close(replies);
        ::waitpid(runner, nullptr, 0);
    });
}

struct Outcome {
    std::string output;
    long peakKiB = 0;
};

// Runs a program through the runner; nullopt when it could not run or failed.
std::optional<Outcome> run(const std::vector<std::string>& argv)
{
    if (requests < 0)
        return std::nullopt;
    std::string file = "/tmp/varnelle-scan-peer-XXXXXX";
    const int fd = ::mkstemp(file.data());
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    std::vector<std::string> words{file};
    words.insert(words.end(), argv.begin(), argv.end());
    const auto count = static_cast<std::uint32_t>(words.size());
    bool sent = writeAll(requests, &count, sizeof count);
    for (const auto& word : words) {
        const auto length = static_cast<std::uint32_t>(word.size());
        sent = sent && writeAll(requests, &length, sizeof length) &&
               writeAll(requests, word.data(), word.size());
    }
    Reply reply;
    const bool answered = sent && readAll(replies, &reply, sizeof reply);
    Outcome outcome;
    {
        std::ifstream in(file, std::ios::binary);
        outcome.output.assign(std::istreambuf_iterator<char>(in), {});
    }
    ::unlink(file.c_str());
    // du says 1 when it could not read something and still prints its sums.
    if (!answered || reply.status < 0 || reply.status == 127)
        return std::nullopt;
    outcome.peakKiB = reply.peakKiB;
    return outcome;
}

} // namespace peers

// Runs a program with fixed arguments (no shell) and returns its standard output.
std::optional<std::string> runProgram(const QString& program, const QStringList& args)
{
    std::vector<std::string> argv{program.toStdString()};
    for (const auto& arg : args)
        argv.push_back(arg.toStdString());
    auto outcome = peers::run(argv);
    if (!outcome)
        return std::nullopt;
    return std::move(outcome->output);
}

std::optional<std::int64_t> duBytes(const std::string& path)
{
    auto out = runProgram("du", {"-s", "-B1", "-x", QString::fromStdString(path)});
    if (!out || out->empty())
        return std::nullopt;
    return std::stoll(*out);
}

std::string peakMemory()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return line.substr(6);
    return "?";
}

void printSummary(const std::vector<ScanCategory>& categories, bool compareWithDu)
{
    std::int64_t total = 0;
    for (const auto& c : categories) {
        std::cout << "\n"
                  << c.title << " [" << c.id << "] " << c.items.size() << " items, "
                  << bytesText(c.measuredBytes()) << "\n";
        total += c.measuredBytes();
        for (const auto& item : c.items) {
            std::cout << "  " << (item.isSelectedByDefault ? "[x] " : "[ ] ") << item.bytes << "  "
                      << item.displayName << "  " << item.path;
            if (item.version)
                std::cout << "  v" << *item.version;
            if (compareWithDu) {
                const auto du = duBytes(item.path);
                std::cout << "  du=" << (du ? std::to_string(*du) : std::string("?"));
                if (du && *du > 0)
                    std::cout << " ratio=" << static_cast<double>(item.bytes) / *du;
            }
            std::cout << "\n    id=" << item.id << "\n";
        }
    }
    std::cout << "\nTotal: " << bytesText(total) << "\n";
}

// How much of what du counts the listed items hold. An item below du's figure was cut short by
// a cap on depth or entries (or holds something the scan leaves out of scope): a time
// compared with du's is then a time for less work, and is not quoted.
struct Coverage {
    std::int64_t counted = 0;
    std::int64_t du = 0;
    int items = 0;
    int shortItems = 0;

    bool complete() const { return shortItems == 0 && du > 0; }
    double share() const { return du > 0 ? static_cast<double>(counted) / du : 0.0; }
};

void addItem(Coverage& c, std::int64_t bytes, std::int64_t du)
{
    ++c.items;
    c.counted += bytes;
    c.du += du;
    if (bytes < du)
        ++c.shortItems;
}

bool measured(const ScanItem& item)
{
    return item.countsTowardTotal && item.isSizeMeasured;
}

// Every measured item against `du -s` of its own path.
Coverage itemCoverage(const std::vector<ScanCategory>& categories)
{
    Coverage c;
    for (const auto& category : categories)
        for (const auto& item : category.items)
            if (measured(item))
                addItem(c, item.bytes, duBytes(item.path).value_or(0));
    return c;
}

// A level's items against one `du -a -d1` of the folder, which sizes every child at once.
Coverage levelCoverage(const std::vector<ScanCategory>& categories, const std::string& folder)
{
    std::map<std::string, std::int64_t> du;
    if (auto out = runProgram("du", {"-a", "-x", "-d1", "-B1", QString::fromStdString(folder)})) {
        std::istringstream lines(*out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos)
                du[line.substr(tab + 1)] = std::stoll(line.substr(0, tab));
        }
    }
    Coverage c;
    for (const auto& category : categories)
        for (const auto& item : category.items)
            if (measured(item))
                addItem(c, item.bytes, du.contains(item.path) ? du[item.path] : 0);
    return c;
}

void printCoverage(const Coverage& c)
{
    std::printf("Counted %lld of du's %lld bytes (%.1f %%) in %d items; %d items below du's "
                "figure%s\n",
                static_cast<long long>(c.counted), static_cast<long long>(c.du), 100.0 * c.share(),
                c.items, c.shortItems,
                c.complete() ? ""
                             : ": something in them could not be read, so no time is "
                               "compared with du's");
}

// The one-minute load average.
double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The processors this process may run on (fewer than the machine's when pinned).
int usableCores()
{
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ---- generated home for the benchmark ----

void writeBytes(const fs::path& path, std::size_t size)
{
    static const std::string block(16384, 'v');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (size > 0 && ::write(fd, block.data(), std::min(size, block.size())) < 0)
        std::perror("write");
    ::close(fd);
}

// About 90% of the files under ~/.cache (40 application caches), the rest in ten projects
// under ~/code, each with a Gradle build folder, and a few in the Trash and /tmp stand-in.
void generateHome(const fs::path& root, long files)
{
    if (fs::exists(root / "done") && std::ifstream(root / "done").get() != EOF) {
        long made = 0;
        std::ifstream(root / "done") >> made;
        if (made == files)
            return;
    }
    fs::remove_all(root);
    const auto home = root / "home";
    long made = 0;
    auto sizeOf = [](long i) { return static_cast<std::size_t>((i * 7919) % 16384); };
    const long cacheFiles = files * 9 / 10;
    for (long i = 0; made < cacheFiles; ++i) {
        const auto dir = home / ".cache" / ("app-" + std::to_string(i % 40)) /
                         ("sub-" + std::to_string((i / 40) % 10)) / ("d" + std::to_string(i / 400));
        fs::create_directories(dir);
        for (int f = 0; f < 50 && made < cacheFiles; ++f, ++made)
            writeBytes(dir / ("f" + std::to_string(f) + ".bin"), sizeOf(made));
    }
    for (long i = 0; made < files; ++i) {
        const auto project = home / "code" / ("proj-" + std::to_string(i % 10));
        const bool build = (i / 10) % 4 == 0;
        const auto dir =
            project / (build ? "build/classes" : "src") / ("m" + std::to_string(i / 10));
        fs::create_directories(dir);
        writeBytes(project / "build.gradle", 100);
        for (int f = 0; f < 40 && made < files; ++f, ++made)
            writeBytes(dir / ("C" + std::to_string(f) + ".java"), sizeOf(made));
    }
    for (auto sub : {"tmp", "var/cache", "var/log", "x11", "home/.local/share/Trash/files"})
        fs::create_directories(root / sub);
    writeBytes(root / "var/cache/man", 8000);
    writeBytes(root / "var/log/syslog.1", 8000);
    writeBytes(home / ".local/share/Trash/files/old.txt", 8000);
    std::ofstream(root / "done") << files;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The tree a benchmark scans: its root holds the outside folders (tmp, var, x11) and, unless a
// home was given, the generated home.
struct BenchTree {
    fs::path root;
    fs::path home;
    bool givenHome = false;
};

// The engine as the benchmark runs it over `tree`, in this process and in each timed one.
LinuxMaintenanceEngine::Options benchOptions(const BenchTree& tree)
{
    ::setenv("XDG_CACHE_HOME", (tree.home / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tree.home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tree.home / ".config").c_str(), 1);
    LinuxMaintenanceEngine::Options options;
    options.home = tree.home;
    options.tempRoot = (tree.root / "tmp").string();
    options.x11SocketDir = (tree.root / "x11").string();
    options.systemCachesRoot = (tree.root / "var/cache").string();
    options.systemLogsRoot = (tree.root / "var/log").string();
    // Everything generated counts as untouched for hours.
    options.now = [] { return std::chrono::system_clock::now() + std::chrono::hours(7); };
    return options;
}

// --bench-once: one cleanup scan of the benchmark's tree as a whole process, the way du is
// timed: the benchmark times this process from its start to its exit.
int runBenchOnce(const BenchTree& tree)
{
    LinuxMaintenanceEngine engine(benchOptions(tree));
    std::printf("%lld\n", static_cast<long long>(measuredBytes(engine.scan(Section::cleanup, {}))));
    return 0;
}

int runBench(const Arguments& args)
{
    // An existing home (--home) is scanned as it is, its outside folders empty ones of the
    // benchmark's own; otherwise a home is generated.
    BenchTree tree{args.benchDir, args.benchDir / "home", false};
    if (args.home) {
        tree.home = *args.home;
        tree.givenHome = true;
        std::string pattern = "/tmp/varnelle-scan-outside-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        tree.root = pattern;
        for (auto sub : {"tmp", "var/cache", "var/log", "x11"})
            fs::create_directories(tree.root / sub);
    } else {
        std::cout << "Generating " << args.files << " files under " << tree.root << " …"
                  << std::endl;
        generateHome(tree.root, args.files);
    }
    const fs::path& root = tree.root;
    const fs::path& home = tree.home;
    LinuxMaintenanceEngine engine(benchOptions(tree));

    // The roots the scan reads: for a home of one's own, the whole of it.
    const std::vector<std::string> roots =
        args.home ? std::vector<std::string>{home.string(), (root / "tmp").string(),
                                             (root / "var").string()}
                  : std::vector<std::string>{(home / ".cache").string(), (home / "code").string(),
                                             (home / ".local/share/Trash/files").string(),
                                             (root / "tmp").string(), (root / "var").string()};
    QStringList rootArgs;
    for (const auto& r : roots)
        rootArgs << QString::fromStdString(r);
    const bool haveGdu = !QStandardPaths::findExecutable("gdu").isEmpty();

    // Each reader is timed as a whole process, from its start to its exit, through the same
    // runner: a scan timed inside this already started process would leave out the loading of
    // the engine's libraries and its set-up, which du pays on its side.
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    std::vector<std::string> scanArgs{self.string(), "--bench-once", root.string()};
    if (args.home)
        scanArgs.insert(scanArgs.end(), {"--home", home.string()});

    // Warm the cache once with each reader; the scan made here also gives the items whose sizes
    // are checked against du's below.
    const auto started = Clock::now();
    const auto categories = engine.scan(Section::cleanup, {});
    const double inProcess = seconds(Clock::now() - started);
    const std::int64_t engineBytes = measuredBytes(categories);
    peers::run(scanArgs);
    runProgram("du", QStringList{"-s", "-x"} + rootArgs);

    // The readers take turns, round after round, so each round's ratio compares runs made
    // under the same load; the medians and the spread of the ratios are printed.
    const int rounds = args.rounds;
    std::vector<double> engineTimes, duTimes, gduTimes, engineRatios, gduRatios, loads;
    long enginePeak = 0, duPeak = 0, gduPeak = 0;
    bool sameBytes = true;
    // A reader run through the runner, so its peak memory is its own.
    auto peer = [](const std::vector<std::string>& argv, long& peak, std::string* output) {
        const auto t0 = Clock::now();
        const auto outcome = peers::run(argv);
        const auto taken = seconds(Clock::now() - t0);
        if (outcome) {
            peak = std::max(peak, outcome->peakKiB);
            if (output)
                *output = outcome->output;
        }
        return taken;
    };
    std::vector<std::string> duArgs{"du", "-s", "-x", "-B1"};
    duArgs.insert(duArgs.end(), roots.begin(), roots.end());
    for (int r = 0; r < rounds; ++r) {
        loads.push_back(loadAverage());
        std::string printed;
        engineTimes.push_back(peer(scanArgs, enginePeak, &printed));
        sameBytes = sameBytes && std::atoll(printed.c_str()) == engineBytes;

        duTimes.push_back(peer(duArgs, duPeak, nullptr));
        engineRatios.push_back(engineTimes.back() / duTimes.back());

        if (haveGdu) {
            double taken = 0;
            for (const auto& r : roots)
                taken += peer({"gdu", "-n", "-p", "-s", "-x", "--no-prefix", r}, gduPeak, nullptr);
            gduTimes.push_back(taken);
            gduRatios.push_back(taken / duTimes.back());
        }
    }
    std::int64_t duTotal = 0;
    if (auto out = runProgram("du", QStringList{"-s", "-x", "-B1", "-c"} + rootArgs)) {
        std::istringstream lines(*out);
        std::string line;
        while (std::getline(lines, line))
            if (line.find("total") != std::string::npos)
                duTotal = std::stoll(line);
    }
    const auto coverage = itemCoverage(categories);

    std::printf("\nCleanup scan of %s home: medians of %d warm rounds, the readers alternated, "
                "each a whole process; load %.2f (median of the rounds'), %d cores\n",
                args.home ? "a given" : "a generated", rounds, median(loads), usableCores());
    std::printf("  %-16s %9s %10s %15s %16s %10s\n", "reader", "seconds", "vs du", "spread",
                "bytes", "peak KiB");
    const auto spread = [](const std::vector<double>& ratios) {
        char text[40];
        std::snprintf(text, sizeof text, "%.2f-%.2f",
                      *std::min_element(ratios.begin(), ratios.end()),
                      *std::max_element(ratios.begin(), ratios.end()));
        return std::string(text);
    };
    if (coverage.complete() && sameBytes)
        std::printf("  %-16s %9.3f %10.2f %15s %16lld %10ld\n", "varnelle-scan",
                    median(engineTimes), median(engineRatios), spread(engineRatios).c_str(),
                    static_cast<long long>(engineBytes), enginePeak);
    else
        std::printf("  %-16s %9.3f %10s %15s %16lld %10ld\n", "varnelle-scan", median(engineTimes),
                    sameBytes ? "(capped)" : "(differs)", "", static_cast<long long>(engineBytes),
                    enginePeak);
    std::printf("  %-16s %9.3f %10.2f %15s %16lld %10ld\n", "du -s", median(duTimes), 1.0, "",
                static_cast<long long>(duTotal), duPeak);
    if (haveGdu)
        std::printf("  %-16s %9.3f %10.2f %15s %16s %10ld\n", "gdu -n -s", median(gduTimes),
                    median(gduRatios), spread(gduRatios).c_str(), "", gduPeak);
    else
        std::printf("  gdu is not installed\n");
    std::printf("  ");
    printCoverage(coverage);
    if (!sameBytes)
        std::printf("  a timed scan counted other bytes than the first one: no time is "
                    "compared\n");
    std::printf("  (the engine walks every category, the project search and the item sizes; du "
                "and gdu sum the same roots; every reader is timed from its process's start to "
                "its exit and its peak is its own from wait4, run from a small runner; the ratios "
                "are each round's time over du's in the same round. The first scan, timed inside "
                "this started process and not compared: %.3f s)\n",
                inProcess);
    if (args.home)
        fs::remove_all(root); // the empty outside folders made above
    return 0;
}

Arguments parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--section") {
            const auto raw = value();
            auto section = sectionFromRaw(raw);
            if (!section) {
                std::cerr << "unknown section " << raw << "\n";
                std::exit(2);
            }
            a.section = *section;
        } else if (arg == "--home") {
            a.home = fs::path(value());
        } else if (arg == "--events") {
            a.events = true;
        } else if (arg == "--quiet") {
            a.quiet = true;
        } else if (arg == "--du") {
            a.du = true;
        } else if (arg == "--clean") {
            a.cleanIDs.push_back(value());
        } else if (arg == "--clean-safe") {
            a.cleanSafe = true;
        } else if (arg == "--map") {
            a.map = value();
        } else if (arg == "--bench") {
            a.bench = true;
        } else if (arg == "--bench-once") {
            a.benchOnce = fs::path(value());
        } else if (arg == "--files") {
            a.files = std::stol(value());
        } else if (arg == "--rounds") {
            a.rounds = std::max(1, std::stoi(value()));
        } else if (arg == "--dir") {
            a.benchDir = value();
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: varnelle-scan [--section S] [--home DIR] [--events] [--quiet] "
                         "[--du] [--clean ID]… [--clean-safe]\n"
                         "       varnelle-scan --map DIR [--home DIR] [--quiet] [--du]\n"
                         "       varnelle-scan --bench [--files N] [--dir DIR] [--rounds N]\n";
            std::exit(0);
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            std::exit(2);
        }
    }
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    const auto args = parse(argc, argv);
    if (args.bench || args.du)
        peers::start();
    QCoreApplication app(argc, argv);
    if (args.benchOnce)
        return runBenchOnce({*args.benchOnce, args.home ? *args.home : *args.benchOnce / "home",
                             args.home.has_value()});
    if (args.bench)
        return runBench(args);

    LinuxMaintenanceEngine::Options options;
    options.home = args.home;
    LinuxMaintenanceEngine engine(options);
    MaintenanceEngine::ScanListeners listeners;
    if (args.events)
        listeners.events = [](const ScanEvent& e) { std::cout << describe(e) << "\n"; };

    std::vector<ScanCategory> categories;
    const auto t0 = Clock::now();
    try {
        categories =
            args.map ? engine.scanDuskmap(*args.map, {}) : engine.scan(args.section, {}, listeners);
    } catch (const CancellationError&) {
        std::cerr << "stopped\n";
        return 1;
    } catch (const PlainLanguageError& e) {
        std::cerr << e.description() << "\n";
        return 1;
    }
    const auto elapsed = seconds(Clock::now() - t0);
    if (!args.quiet)
        printSummary(categories, args.du && !args.map);
    if (args.du)
        printCoverage(args.map ? levelCoverage(categories, *args.map) : itemCoverage(categories));
    std::cout << "Scanned " << (args.map ? "a disk-map level" : rawValue(args.section)) << " in "
              << elapsed << " s; peak memory" << peakMemory() << "\n";
    if (args.map)
        return 0;

    if (args.cleanIDs.empty() && !args.cleanSafe)
        return 0;
    // --clean-safe takes only what lies inside the scanned home; anything else (the system's
    // /tmp, /var/cache, /var/log) must be named by its id.
    const std::string home =
        (args.home ? *args.home
                   : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/nonexistent"))
            .string() +
        "/";
    std::vector<ScanItem> selection;
    const std::set<std::string> wanted(args.cleanIDs.begin(), args.cleanIDs.end());
    for (const auto& c : categories)
        for (const auto& item : c.items)
            if (wanted.contains(item.id) ||
                (args.cleanSafe && item.isSelectedByDefault && item.path.starts_with(home)))
                selection.push_back(item);
    try {
        const auto result = engine.clean(selection, {});
        std::cout << "\n" << result.summary() << "\n";
        for (const auto& error : result.errors)
            std::cout << "  ! " << error << "\n";
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            std::cout << "Trash: " << data << "/Trash\n";
    } catch (const PlainLanguageError& e) {
        std::cerr << e.description() << "\n";
        return 1;
    }
    return 0;
}
