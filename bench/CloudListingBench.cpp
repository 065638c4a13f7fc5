// Listing a cloud drive side by side with curl.
//
//   CloudListingVsCurl: 100,000 items in 100 pages of 1,000, served over HTTPS from a loopback
//                       server in this process. Ours is a whole scan (Google Drive adapter,
//                       token provider, request gate, pause check, JSON decoding, checkpoint
//                       saves, delivery); the floor is one curl process fetching the same 100
//                       pages one after another over one connection and throwing the bodies
//                       away. Counters: the mean milliseconds of each, the ratio ours / curl
//                       measured in the same iterations, and peak memory: how much the scan
//                       raised this process's peak resident size (first iteration) and curl's
//                       own peak, in KiB (through /usr/bin/time).

#include "LoopbackHttpsServer.h"
#include "OffscreenApp.h"

#include "cloud/CloudCheckpoint.h"
#include "cloud/CloudCredentials.h"
#include "cloud/CloudScanEngine.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/QtCloudHTTPClient.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace varnelle;

constexpr int kPages = 100;
constexpr int kPerPage = 1000;

std::string pageBody(int page)
{
    std::string body = R"({"files":[)";
    for (int i = 0; i < kPerPage; ++i) {
        const auto id = std::to_string(page * kPerPage + i);
        if (i)
            body += ',';
        body +=
            R"({"id":"1a2b3c4d5e6f)" + id + R"(","name":"Document )" + id +
            R"(.pdf","mimeType":"application/pdf","size":")" + std::to_string(1000 + i) +
            R"(","modifiedTime":"2024-03-01T12:30:00.000Z","md5Checksum":"9e107d9d372bb6826bd81d3542a419d6","parents":["0AbCdEf"]})";
    }
    body += "]";
    if (page + 1 < kPages)
        body += R"(,"nextPageToken":")" + std::to_string(page + 1) + "\"";
    return body + "}";
}

struct Fixture {
    Fixture()
    {
        for (int page = 0; page < kPages; ++page)
            bodies.push_back(pageBody(page));
        server = std::make_unique<test::LoopbackHttpsServer>([this](
                                                                 const test::ReceivedRequest& r) {
            int page = 0;
            const auto at = r.target.find("pageToken=");
            if (at != std::string::npos)
                page = std::stoi(r.target.substr(at + 10));
            return test::ServerReply{200, {{"Content-Type", "application/json"}}, bodies.at(page)};
        });
        endpoint = {"127.0.0.1", server->port()};
        for (int page = 0; page < kPages; ++page) {
            std::vector<std::pair<std::string, std::string>> pairs{
                {"pageSize", "1000"},
                {"fields", GoogleDriveProvider::kFields},
                {"q", "trashed = false"},
                {"spaces", "drive"},
                {"corpora", "user"}};
            if (page)
                pairs.emplace_back("pageToken", std::to_string(page));
            urls.push_back(endpoint.origin() + "/drive/v3/files?" + CloudQuery::string(pairs));
        }
    }
    std::vector<std::string> bodies;
    std::unique_ptr<test::LoopbackHttpsServer> server;
    CloudEndpoint endpoint;
    std::vector<std::string> urls;
};

int64_t listOurs(Fixture& f, const QTemporaryDir& dir)
{
    auto http = std::make_shared<QtCloudHTTPClient>(30, test::TestCertificates::shared().authority);
    auto store = std::make_shared<InMemoryCloudTokenStore>();
    store->save({"token", std::nullopt, std::nullopt, {}}, CloudProviderID::googleDrive);
    auto tokens =
        std::make_shared<StoredTokenProvider>(CloudProviderID::googleDrive, store, nullptr,
                                              [] { return std::chrono::system_clock::now(); });
    auto provider = std::make_shared<GoogleDriveProvider>(
        http, tokens, f.endpoint, f.endpoint, GoogleDriveProvider::Corpus::user, kPerPage,
        [] { return std::chrono::system_clock::now(); });
    struct Nominal : CloudThermalStatusProvider {
        CloudThermalState state() override { return CloudThermalState::nominal; }
    };
    struct Mains : CloudPowerStatusProvider {
        CloudPowerState state() override { return {}; }
    };
    struct Online : CloudNetworkStatusProvider {
        CloudNetworkState state() override { return {}; }
    };
    CloudScanEngine engine(
        provider, std::make_shared<CloudCheckpointStore>(dir.filePath("c").toStdString()),
        {std::make_shared<Online>(), std::make_shared<Nominal>(), std::make_shared<Mains>(),
         CloudPausePolicy::standard()},
        std::make_shared<CloudRequestGate>(2), std::make_shared<SystemCloudClock>(),
        std::make_shared<SystemCloudJitter>(), CloudScanConfig::standard());
    int64_t count = 0;
    engine.scan(
        CloudScanMode::fullRescan,
        [&](const std::vector<CloudEntry>& entries) { count += int64_t(entries.size()); },
        [](const CloudScanEvent&) {}, {});
    return count;
}

// Runs curl over every page on one connection; returns curl's peak resident size in KiB, as
// /usr/bin/time reports it (a child spawned from this large process would inherit its figure).
long listWithCurl(const Fixture& f, const QTemporaryDir& dir)
{
    const auto report = dir.filePath("curl-peak").toStdString();
    std::vector<std::string> args{"/usr/bin/time",
                                  "-f",
                                  "%M",
                                  "-o",
                                  report,
                                  "curl",
                                  "-s",
                                  "--cacert",
                                  test::TestCertificates::shared().authorityFile.string(),
                                  "-H",
                                  "Authorization: Bearer token"};
    for (const auto& url : f.urls) {
        args.push_back(url);
        args.push_back("-o");
        args.push_back("/dev/null");
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/time", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(report);
    long peak = -1;
    in >> peak;
    return peak;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void CloudListingVsCurl(benchmark::State& state)
{
    bench::offscreenApp(); // QtNetwork wants the process's application object
    static Fixture fixture;
    QTemporaryDir dir;
    double oursMs = 0, curlMs = 0;
    long curlPeak = 0;
    long oursPeak = -1;
    for (auto _ : state) {
        const long before = peakKiB();
        const auto t0 = std::chrono::steady_clock::now();
        const auto count = listOurs(fixture, dir);
        const auto t1 = std::chrono::steady_clock::now();
        if (oursPeak < 0)
            oursPeak = peakKiB() - before;
        curlPeak = std::max(curlPeak, listWithCurl(fixture, dir));
        const auto t2 = std::chrono::steady_clock::now();
        if (count != int64_t(kPages) * kPerPage || curlPeak < 0) {
            state.SkipWithError("a listing failed");
            return;
        }
        oursMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        curlMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["curl_ms"] = curlMs / n;
    state.counters["ratio"] = oursMs / curlMs;
    state.counters["ours_peak_rise_KiB"] = double(oursPeak);
    state.counters["curl_peak_KiB"] = double(curlPeak);
}
BENCHMARK(CloudListingVsCurl)->Unit(benchmark::kMillisecond)->Iterations(5);

// The HTTP client alone over the same 100 pages, bodies not decoded: how much of the listing
// is transport.
void CloudFetchOnly(benchmark::State& state)
{
    bench::offscreenApp();
    static Fixture fixture;
    QtCloudHTTPClient http(30, test::TestCertificates::shared().authority);
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& url : fixture.urls)
            bytes += http.send({CloudHTTPMethod::get, url, {}, {}}, {}).body.size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(CloudFetchOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
