// Sequential write and read speed of the disk speed tester against fio on the same folder,
// the same file size and the same transfer size, measured in turns in one run:
//
//   varnelle-diskspeed-bench [FOLDER] [BYTES] [ROUNDS]
//
// fio runs with the psync engine, direct=1, 8 MiB blocks and an fsync at the end of the write,
// which is what the tester does. The load average is printed beside every figure, since the
// machine is shared.

#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/UserDefaults.h"
#include "engine/diskspeed/DiskSpeedTester.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace varnelle;

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string capture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// fio's bandwidth in bytes per second for one job, or 0.
double fioRun(const std::filesystem::path& folder, std::int64_t bytes, const char* mode)
{
    std::ostringstream cmd;
    cmd << "fio --name=varnelle-bench --directory='" << folder.string()
        << "' --filename=fio-bench.tmp --rw=" << mode << " --bs=8M --size=" << bytes
        << " --ioengine=psync --direct=1 --end_fsync=1 --output-format=json 2>/dev/null";
    auto text = capture(cmd.str());
    try {
        auto json = nlohmann::json::parse(text);
        const auto& job = json.at("jobs").at(0).at(std::string(mode) == "write" ? "write" : "read");
        return job.at("bw_bytes").get<double>();
    } catch (const std::exception&) {
        return 0;
    }
}

DiskSpeedSample testerRun(const std::filesystem::path& folder, std::int64_t bytes,
                          DiskSpeedScratch::Journal& journal)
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
    return sample;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    // A whole number of 8 MiB blocks, so fio and the tester move exactly the same bytes.
    const std::int64_t bytes = argc > 2 ? std::stoll(argv[2]) : 120LL * 8 * 1024 * 1024;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;

    DiskSpeedScratch::Journal journal(UserDefaults::inMemory(), "bench");
    std::vector<double> tw, tr, fw, fr;
    std::printf("folder %s, %lld bytes, %d rounds\n", folder.c_str(), (long long)bytes, rounds);
    for (int i = 0; i < rounds; ++i) {
        auto sample = testerRun(folder, bytes, journal);
        tw.push_back(sample.writeSpeed);
        tr.push_back(sample.readSpeed);
        std::printf("round %d tester  write %8.1f MB/s  read %8.1f MB/s  load %s\n", i + 1,
                    sample.writeSpeed / 1e6, sample.readSpeed / 1e6, loadAverage().c_str());
        const double w = fioRun(folder, bytes, "write");
        const double r = fioRun(folder, bytes, "read");
        std::filesystem::remove(folder / "fio-bench.tmp");
        fw.push_back(w);
        fr.push_back(r);
        std::printf("round %d fio     write %8.1f MB/s  read %8.1f MB/s  load %s\n", i + 1, w / 1e6,
                    r / 1e6, loadAverage().c_str());
    }
    const double mw = median(tw), mr = median(tr), mfw = median(fw), mfr = median(fr);
    std::printf("median  tester write %.1f MB/s, fio write %.1f MB/s, ratio %.3f\n", mw / 1e6,
                mfw / 1e6, mfw > 0 ? mw / mfw : 0.0);
    std::printf("median  tester read  %.1f MB/s, fio read  %.1f MB/s, ratio %.3f\n", mr / 1e6,
                mfr / 1e6, mfr > 0 ? mr / mfr : 0.0);
    return 0;
}
