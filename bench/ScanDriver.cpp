// varnelle-scan: a small driver around the maintenance engine, for people and benchmarks.
//
//   varnelle-scan [--section cleanup|applications|…] [--home DIR] [--events] [--quiet]
//                 [--du] [--clean ID…] [--clean-safe]
//   varnelle-scan --bench [--files N] [--dir DIR]
//
// --du measures every listed item again with `du -s -B1` and prints both figures side by
// side. --clean moves the listed items with those ids (or, with --clean-safe, every item
// selected by default) to the Trash of $XDG_DATA_HOME. --bench generates a home of N files
// (200,000 by default) and times the cleanup scan against du and gdu over the same roots.

#include "core/base/Errors.h"
#include "core/scan/Section.h"
#include "core/text/ByteCountFormatting.h"
#include "engine/LinuxMaintenanceEngine.h"

#include <QCoreApplication>
#include <QProcess>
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
#include <unistd.h>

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
    long files = 200'000;
    fs::path benchDir = "/var/tmp/varnelle-bench";
};

std::string bytesText(std::int64_t bytes)
{
    return ByteCountFormatting::string(bytes) + " (" + std::to_string(bytes) + " B)";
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

// Runs a program with fixed arguments (no shell) and returns its standard output.
std::optional<std::string> runProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1))
        return std::nullopt;
    return p.readAllStandardOutput().toStdString();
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

int runBench(const Arguments& args)
{
    const auto root = args.benchDir;
    std::cout << "Generating " << args.files << " files under " << root << " …" << std::endl;
    generateHome(root, args.files);
    const auto home = root / "home";
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    LinuxMaintenanceEngine::Options options;
    options.home = home;
    options.tempRoot = (root / "tmp").string();
    options.x11SocketDir = (root / "x11").string();
    options.systemCachesRoot = (root / "var/cache").string();
    options.systemLogsRoot = (root / "var/log").string();
    // Everything generated counts as untouched for hours.
    options.now = [] { return std::chrono::system_clock::now() + std::chrono::hours(7); };
    LinuxMaintenanceEngine engine(options);

    const std::vector<std::string> roots{(home / ".cache").string(), (home / "code").string(),
                                         (home / ".local/share/Trash/files").string(),
                                         (root / "tmp").string(), (root / "var").string()};
    QStringList rootArgs;
    for (const auto& r : roots)
        rootArgs << QString::fromStdString(r);
    const bool haveGdu = !QStandardPaths::findExecutable("gdu").isEmpty();

    // Warm the cache once with each reader.
    engine.scan(Section::cleanup, {});
    runProgram("du", QStringList{"-s", "-x"} + rootArgs);

    const int rounds = 3;
    double engineBest = 1e9, duBest = 1e9, gduBest = 1e9;
    std::int64_t engineBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        const auto categories = engine.scan(Section::cleanup, {});
        engineBest = std::min(engineBest, seconds(Clock::now() - t0));
        engineBytes = 0;
        for (const auto& c : categories)
            engineBytes += c.measuredBytes();

        t0 = Clock::now();
        runProgram("du", QStringList{"-s", "-x", "-B1"} + rootArgs);
        duBest = std::min(duBest, seconds(Clock::now() - t0));

        if (haveGdu) {
            t0 = Clock::now();
            for (const auto& r : roots)
                runProgram("gdu",
                           {"-n", "-p", "-s", "-x", "--no-prefix", QString::fromStdString(r)});
            gduBest = std::min(gduBest, seconds(Clock::now() - t0));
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

    std::printf("\nCleanup scan of a generated home: %ld files, best of %d warm runs\n", args.files,
                rounds);
    std::printf("  %-16s %9s %12s %18s\n", "reader", "seconds", "vs du", "bytes");
    std::printf("  %-16s %9.3f %12.2f %18lld\n", "varnelle-scan", engineBest, engineBest / duBest,
                static_cast<long long>(engineBytes));
    std::printf("  %-16s %9.3f %12.2f %18lld\n", "du -s", duBest, 1.0,
                static_cast<long long>(duTotal));
    if (haveGdu)
        std::printf("  %-16s %9.3f %12.2f %18s\n", "gdu -n -s", gduBest, gduBest / duBest, "");
    else
        std::printf("  gdu is not installed\n");
    std::printf("  engine peak memory (VmHWM):%s\n", peakMemory().c_str());
    std::printf("  (the engine walks every category, the project search and the item sizes; du "
                "and gdu sum the same roots)\n");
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
        } else if (arg == "--bench") {
            a.bench = true;
        } else if (arg == "--files") {
            a.files = std::stol(value());
        } else if (arg == "--dir") {
            a.benchDir = value();
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: varnelle-scan [--section S] [--home DIR] [--events] [--quiet] "
                         "[--du] [--clean ID]… [--clean-safe]\n"
                         "       varnelle-scan --bench [--files N] [--dir DIR]\n";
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
    QCoreApplication app(argc, argv);
    const auto args = parse(argc, argv);
    if (args.bench)
        return runBench(args);

    LinuxMaintenanceEngine::Options options;
    options.home = args.home;
    LinuxMaintenanceEngine engine(options);
    if (args.events)
        engine.setScanEvents([](const ScanEvent& e) { std::cout << describe(e) << "\n"; });

    std::vector<ScanCategory> categories;
    const auto t0 = Clock::now();
    try {
        categories = engine.scan(args.section, {});
    } catch (const CancellationError&) {
        std::cerr << "stopped\n";
        return 1;
    }
    const auto elapsed = seconds(Clock::now() - t0);
    if (!args.quiet)
        printSummary(categories, args.du);
    std::cout << "Scanned " << rawValue(args.section) << " in " << elapsed << " s; peak memory"
              << peakMemory() << "\n";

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
