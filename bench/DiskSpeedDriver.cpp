// Sequential write and read speed of the disk speed tester against fio on the same folder,
// the same file size and the same transfer size, measured in turns in one run:
//
//   varnelle-diskspeed-bench [FOLDER] [BYTES] [ROUNDS]
//
// Both sides do the same thing in the same order: write a new, empty file up to BYTES in
// 8 MiB O_DIRECT transfers, so the file system allocates as the writes go, fsync it inside the
// timed window, then read it straight back in 8 MiB O_DIRECT transfers. fio runs the psync
// engine as one invocation of two jobs, the read job stonewalled behind the write job. Left to
// its defaults fio would do otherwise: preallocate or size the file before its clock starts,
// and, for a read job whose file is missing, write the whole file out in a separate step
// before any job runs. Hence the empty file that the write job appends to and the read job
// opening it only when its turn comes. Both sides time from the first transfer to the last
// one (the write's fsync included) and leave the open out.
//
// fio is a fair peer because it sends the disk the same requests: one 8 MiB pread or pwrite at a
// time (queue depth 1), O_DIRECT (no readahead, no page cache, nothing to drop), from the same
// offsets of a file laid out the same way, each into a page-aligned buffer of its own. Each
// round prints what the block device under the folder completed for each side (requests and
// their average size, from its counters in /sys): an 8 MiB transfer reaches the device as
// several requests, as many as the physical pages of the buffer allow (each request takes a
// limited number of separate runs of pages), so a round where one side's buffer happened to be
// more contiguous shows larger requests, and usually a faster read, on that side alone.
//
// The disk of a shared virtual machine is noisy, and the layers below the guest keep some of
// what was just written: one read can come out at twice another's speed. So the order of the
// two alternates round by round, and the ratio is taken round by round (tester / fio, measured
// next to each other) before its median. Every figure carries its spread.

#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/UserDefaults.h"
#include "engine/diskspeed/DiskSpeedTester.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using namespace varnelle;

struct Speeds {
    double write = 0; // bytes per second; 0 when the run failed
    double read = 0;
};

// What the block device under the folder was asked to do, from its counters in /sys: both sides
// are meant to send it the same requests, and the average size of a request shows whether they
// did (an 8 MiB transfer reaches the device as several requests, as many as the buffer's
// physical pages and the queue's limits make it).
struct DeviceCounters {
    std::int64_t reads = 0;       // requests completed
    std::int64_t readSectors = 0; // of 512 bytes
    std::int64_t writes = 0;
    std::int64_t writeSectors = 0;
};

std::string deviceStatPath(const std::filesystem::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return {};
    return "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
           std::to_string(minor(info.st_dev)) + "/stat";
}

std::optional<DeviceCounters> deviceCounters(const std::string& path)
{
    std::ifstream in(path);
    std::int64_t field[7] = {};
    for (auto& value : field)
        if (!(in >> value))
            return std::nullopt;
    return DeviceCounters{field[0], field[2], field[4], field[6]};
}

// "read 120 requests of 8192 KiB on average, write …" between two readings of the counters.
std::string deviceWork(const std::optional<DeviceCounters>& before,
                       const std::optional<DeviceCounters>& after)
{
    if (!before || !after)
        return "device counters unreadable";
    const auto average = [](std::int64_t requests, std::int64_t sectors) {
        return requests > 0 ? double(sectors) * 512 / 1024 / double(requests) : 0.0;
    };
    char text[160];
    std::snprintf(
        text, sizeof text, "device: %lld reads of %.0f KiB, %lld writes of %.0f KiB",
        (long long)(after->reads - before->reads),
        average(after->reads - before->reads, after->readSectors - before->readSectors),
        (long long)(after->writes - before->writes),
        average(after->writes - before->writes, after->writeSectors - before->writeSectors));
    return text;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// fio's write and read bandwidth for one write-then-read of a new file in the folder.
Speeds fioRun(const std::filesystem::path& folder, std::int64_t bytes)
{
    const auto file = folder / "varnelle-fio-bench.tmp";
    std::error_code error;
    std::filesystem::remove(file, error);
    // Empty, so the write job appends as the tester does and fio has nothing to lay out.
    if (!std::ofstream(file)) {
        std::cerr << "fio: cannot make " << file << "\n";
        return {};
    }

    const QStringList arguments = {
        "--output-format=json",
        "--directory=" + QString::fromStdString(folder.string()),
        "--filename=" + QString::fromStdString(file.filename().string()),
        "--size=" + QString::number(bytes),
        "--bs=8M",
        "--ioengine=psync",
        "--direct=1",
        "--fallocate=none",
        "--name=write",
        "--rw=write",
        "--file_append=1",
        "--end_fsync=1",
        "--name=read",
        "--stonewall",
        "--rw=read",
        "--create_on_open=1",
    };
    QProcess fio;
    fio.start("fio", arguments);
    const bool finished = fio.waitForFinished(-1);
    std::filesystem::remove(file, error);
    const auto output = fio.readAllStandardOutput().toStdString();
    if (!finished || fio.exitStatus() != QProcess::NormalExit || fio.exitCode() != 0) {
        std::cerr << "fio failed: " << fio.readAllStandardError().toStdString() << "\n";
        return {};
    }
    try {
        // fio may print a line of its own before the JSON document.
        const auto json =
            nlohmann::json::parse(output.substr(std::min(output.find('{'), output.size())));
        // A job that moved fewer bytes than asked (a full disk, a short file) has no
        // comparable speed.
        auto speed = [&](const nlohmann::json& figures, const std::string& name) {
            if (figures.at("io_bytes").get<std::int64_t>() == bytes)
                return figures.at("bw_bytes").get<double>();
            std::cerr << "fio " << name << ": " << figures.at("io_bytes") << " bytes of " << bytes
                      << "\n";
            return 0.0;
        };
        Speeds speeds;
        for (const auto& job : json.at("jobs")) {
            const auto name = job.at("jobname").get<std::string>();
            if (name == "write")
                speeds.write = speed(job.at("write"), name);
            else if (name == "read")
                speeds.read = speed(job.at("read"), name);
        }
        return speeds;
    } catch (const std::exception& e) {
        std::cerr << "fio output not understood: " << e.what() << "\n";
        return {};
    }
}

Speeds testerRun(const std::filesystem::path& folder, std::int64_t bytes,
                 const std::shared_ptr<DiskSpeedScratch::Journal>& journal)
{
    DiskSpeedTester::Options options;
    options.bytesOverride = bytes;
    DiskSpeedTester tester(journal, options);
    DiskSpeedSample sample;
    std::string failure;
    std::promise<void> done;
    tester.run(
        1, DiskSpeedTestSize::oneGigabyte, folder,
        [&](const DiskSpeedEvent& e) {
            if (e.kind == DiskSpeedEvent::Kind::completed)
                sample = e.sample;
            else if (e.kind == DiskSpeedEvent::Kind::failed)
                failure = e.message;
        },
        [&] { done.set_value(); });
    done.get_future().wait();
    tester.cancelAndWait();
    if (!failure.empty())
        std::cerr << "tester: " << failure << "\n";
    return {sample.writeSpeed, sample.readSpeed};
}

// The value at fraction q of the sorted values, interpolated between neighbours.
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const auto below = std::size_t(at);
    const auto above = std::min(below + 1, v.size() - 1);
    return v[below] + (v[above] - v[below]) * (at - double(below));
}

// A 95 % confidence interval for the median of the values, from their order: the k-th smallest
// and k-th largest, k the largest count that a fair coin falls short of with at most 2.5 %
// chance in as many tosses. Needs no assumption about how the values spread; fewer than six
// values give none.
std::optional<std::pair<double, double>> medianInterval(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    double below = 0; // chance that fewer than k of n tosses come up heads
    double term = std::pow(0.5, double(n));
    std::size_t k = 0;
    while (k < n / 2 && below + term <= 0.025) {
        below += term;
        term = term * double(n - k) / double(k + 1);
        ++k;
    }
    if (k == 0)
        return std::nullopt;
    return std::pair{v[k - 1], v[n - k]};
}

void summarise(const char* what, const std::vector<double>& tester, const std::vector<double>& fio)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < tester.size() && i < fio.size(); ++i)
        if (tester[i] > 0 && fio[i] > 0)
            ratios.push_back(tester[i] / fio[i]);
    auto spread = [](const std::vector<double>& v, double scale) {
        char text[128];
        std::snprintf(text, sizeof text, "%8.1f  [%.1f, %.1f]  (min %.1f, max %.1f)",
                      quantile(v, 0.5) * scale, quantile(v, 0.25) * scale,
                      quantile(v, 0.75) * scale, quantile(v, 0) * scale, quantile(v, 1) * scale);
        return std::string(text);
    };
    std::printf("%-5s tester MB/s  median %s\n", what, spread(tester, 1e-6).c_str());
    std::printf("%-5s fio    MB/s  median %s\n", what, spread(fio, 1e-6).c_str());
    char text[160];
    std::snprintf(text, sizeof text, "%.3f  [%.3f, %.3f]  (min %.3f, max %.3f)",
                  quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75),
                  quantile(ratios, 0), quantile(ratios, 1));
    std::printf("%-5s tester/fio, round by round: median %s over %zu rounds\n", what, text,
                ratios.size());
    if (const auto interval = medianInterval(ratios))
        std::printf("%-5s tester/fio median lies in [%.3f, %.3f] with 95 %% confidence\n", what,
                    interval->first, interval->second);
    else
        std::printf("%-5s too few rounds for a 95 %% interval of the median\n", what);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    // A whole number of 8 MiB blocks, so fio and the tester move exactly the same bytes.
    const std::int64_t bytes = argc > 2 ? std::stoll(argv[2]) : 120LL * 8 * 1024 * 1024;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 9;

    auto journal = std::make_shared<DiskSpeedScratch::Journal>(UserDefaults::inMemory(), "bench");
    std::vector<double> tw, tr, fw, fr;
    std::printf("folder %s, %lld bytes, %d rounds; quartiles in brackets\n", folder.c_str(),
                (long long)bytes, rounds);
    const auto device = deviceStatPath(folder);
    for (int i = 0; i < rounds; ++i) {
        Speeds tester, fio;
        auto runTester = [&] {
            const auto before = deviceCounters(device);
            tester = testerRun(folder, bytes, journal);
            std::printf("round %2d tester  write %7.1f MB/s  read %7.1f MB/s  load %s  %s\n", i + 1,
                        tester.write / 1e6, tester.read / 1e6, loadAverage().c_str(),
                        deviceWork(before, deviceCounters(device)).c_str());
        };
        auto runFio = [&] {
            const auto before = deviceCounters(device);
            fio = fioRun(folder, bytes);
            std::printf("round %2d fio     write %7.1f MB/s  read %7.1f MB/s  load %s  %s\n", i + 1,
                        fio.write / 1e6, fio.read / 1e6, loadAverage().c_str(),
                        deviceWork(before, deviceCounters(device)).c_str());
        };
        // Whoever goes first meets a different disk; taking turns spreads that over both.
        if (i % 2 == 0) {
            runTester();
            runFio();
        } else {
            runFio();
            runTester();
        }
        std::fflush(stdout);
        tw.push_back(tester.write);
        tr.push_back(tester.read);
        fw.push_back(fio.write);
        fr.push_back(fio.read);
    }
    summarise("write", tw, fw);
    summarise("read", tr, fr);
    return 0;
}
