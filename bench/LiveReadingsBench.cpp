// Live readings side by side with the command-line tools that show the same figures.
//
//   ProcessCaptureVsPs:  one process capture with grouping into applications (the
//                        quarter-second measuring window left out: it is a fixed wait, not
//                        work) with 1,000 extra sleeping processes on the machine, two ways:
//                        warm — a capture of a running sampler, whose identity caches are
//                        filled, which is what a shown page pays each tick, against
//                        `ps -eo pid,ppid,pcpu,rss,comm` and `top -bn1` as programs (start-up
//                        included on their side only, so this ratio flatters us);
//                        cold — a whole process that starts, captures once and exits
//                        (varnelle-process-capture beside this executable) against the same
//                        `ps` as a whole process: like for like.
//                        Counters are mean milliseconds and the ratios ours / peer, measured in
//                        the same iterations, alternated.
//   NetworkCaptureVsSs:  `ss -tinp` dumps every TCP socket with its info and walks every
//                        process's open files to name the owners, as a program. Like for like
//                        is our full pass (a new sampler's first capture: interface, TCP socket
//                        dump, every process's open files, grouping; a running sampler does it
//                        every 30 s): full_pass_per_ss. The capture of the ticks in between
//                        (steady_ms) walks no open files and has no counterpart in ss, so it is
//                        printed without a ratio. 50 open loopback connections.
//   SamplerProcessorUse: what the performance page costs: every 2 s a vitals reading, a
//                        process capture with grouping (its real window) and a network
//                        capture, for 60 s; the counter is this process's processor time as a
//                        percent of one core. On the machine as it is, and again with 1,000
//                        extra sleeping processes.

#include "monitor/LinuxAppGrouping.h"
#include "monitor/LinuxNetworkSampler.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/LinuxVitalsSampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Sleeping children for as long as the object lives (killed by the kernel too if we die).
class Sleepers {
public:
    explicit Sleepers(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;)
                    ::pause();
            }
            if (pid > 0)
                m_children.push_back(pid);
        }
    }
    ~Sleepers()
    {
        for (const pid_t pid : m_children)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_children)
            ::waitpid(pid, nullptr, 0);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

private:
    std::vector<pid_t> m_children;
};

// Runs a tool, reads its output to the end and waits for it; returns the milliseconds taken.
double runTool(const std::vector<std::string>& argv)
{
    const auto start = Clock::now();
    int out[2];
    if (::pipe(out) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[65536];
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    if (spawned == 0)
        ::waitpid(pid, nullptr, 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using varnelle::LinuxProcessSampler;

struct Monitor {
    std::shared_ptr<LinuxProcessSampler> sampler;
    std::shared_ptr<varnelle::LinuxProcessIdentityResolver> resolver;
    std::shared_ptr<varnelle::LinuxProcessController> controller;
    std::unique_ptr<varnelle::LinuxAppGrouping> grouping;

    explicit Monitor(bool realWindow)
    {
        varnelle::LinuxProcessSampler::Options options;
        if (!realWindow)
            options.wait = [](std::chrono::milliseconds, std::stop_token) {};
        sampler = std::make_shared<varnelle::LinuxProcessSampler>(options);
        resolver = std::make_shared<varnelle::LinuxProcessIdentityResolver>();
        controller = std::make_shared<varnelle::LinuxProcessController>(sampler);
        grouping = std::make_unique<varnelle::LinuxAppGrouping>(sampler, resolver, controller);
    }
};

// A program built beside this benchmark's executable.
std::string besideThisExecutable(const std::string& name)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? name : (self.parent_path() / name).string();
}

void ProcessCaptureVsPs(benchmark::State& state)
{
    const Sleepers sleepers(1000);
    Monitor monitor(false);
    monitor.grouping->appProcessGroups(40, varnelle::ProcessSort::cpu, {}); // warm the caches
    const auto coldCapture = besideThisExecutable("varnelle-process-capture");
    const bool haveCold = ::access(coldCapture.c_str(), X_OK) == 0;
    double warm = 0, cold = 0, ps = 0, top = 0;
    std::size_t groups = 0;
    for (auto _ : state) {
        warm += millisecondsOf([&] {
            groups = monitor.grouping->appProcessGroups(40, varnelle::ProcessSort::cpu, {}).size();
        });
        ps += runTool({"ps", "-eo", "pid,ppid,pcpu,rss,comm"});
        if (haveCold)
            cold += runTool({coldCapture});
        top += runTool({"top", "-bn1"});
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["processes"] =
        static_cast<double>(monitor.sampler->procFs().processIDs().size());
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["warm_ms"] = warm / n;
    state.counters["ps_ms"] = ps / n;
    state.counters["top_ms"] = top / n;
    state.counters["warm_per_ps"] = warm / ps;
    state.counters["warm_per_top"] = warm / top;
    if (haveCold) {
        state.counters["cold_ms"] = cold / n;
        state.counters["cold_per_ps"] = cold / ps;
    } else {
        state.SetLabel("cold capture not measured: " + coldCapture + " is not built");
    }
}
BENCHMARK(ProcessCaptureVsPs)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Keeps `count` loopback connections open with a little traffic on each.
class LoopbackConnections {
public:
    explicit LoopbackConnections(int count)
    {
        m_server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_server, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_server, count);
        ::getsockname(m_server, reinterpret_cast<sockaddr*>(&address), &length);
        for (int i = 0; i < count; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            const int accepted = ::accept(m_server, nullptr, nullptr);
            [[maybe_unused]] auto w = ::write(client, "hello", 5);
            char buffer[5];
            [[maybe_unused]] auto r = ::read(accepted, buffer, 5);
            m_fds.push_back(client);
            m_fds.push_back(accepted);
        }
    }
    ~LoopbackConnections()
    {
        for (const int fd : m_fds)
            ::close(fd);
        ::close(m_server);
    }

private:
    int m_server = -1;
    std::vector<int> m_fds;
};

void NetworkCaptureVsSs(benchmark::State& state)
{
    LoopbackConnections connections(50);
    // What a running sampler has at its periodic full pass: the applications known and the
    // owners of processes read before.
    const varnelle::platform::ProcFs proc;
    const auto resolver = std::make_shared<varnelle::LinuxProcessIdentityResolver>(proc);
    resolver->index();
    varnelle::LinuxNetworkSampler::Options steadyOptions;
    steadyOptions.isSandboxed = [] { return false; };
    steadyOptions.proc = proc;
    steadyOptions.resolver = resolver;
    varnelle::LinuxNetworkSampler steady(std::move(steadyOptions));
    steady.capture();
    double fullPass = 0, steadyTick = 0, ss = 0;
    for (auto _ : state) {
        varnelle::LinuxNetworkSampler::Options options;
        options.isSandboxed = [] { return false; };
        options.proc = proc;
        options.resolver = resolver;
        varnelle::LinuxNetworkSampler first(std::move(options));
        fullPass += millisecondsOf([&] { benchmark::DoNotOptimize(first.capture()); });
        ss += runTool({"ss", "-tinp"});
        steadyTick += millisecondsOf([&] { benchmark::DoNotOptimize(steady.capture()); });
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["full_pass_ms"] = fullPass / n;
    state.counters["ss_tinp_ms"] = ss / n;
    state.counters["full_pass_per_ss"] = fullPass / ss;
    state.counters["steady_ms"] = steadyTick / n;
}
BENCHMARK(NetworkCaptureVsSs)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

double processorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void measureSamplerProcessorUse(benchmark::State& state)
{
    const auto seconds = std::getenv("VARNELLE_BENCH_SAMPLING_SECONDS")
                             ? std::atoi(std::getenv("VARNELLE_BENCH_SAMPLING_SECONDS"))
                             : 60;
    Monitor monitor(true);
    varnelle::LinuxVitalsSampler vitals;
    varnelle::LinuxNetworkSampler::Options options;
    options.isSandboxed = [] { return false; };
    options.resolver = monitor.resolver;
    varnelle::LinuxNetworkSampler network(std::move(options));
    for (auto _ : state) {
        const double cpuBefore = processorSeconds();
        const auto start = Clock::now();
        for (int tick = 0; tick < seconds / 2; ++tick) {
            const auto due = start + std::chrono::seconds(2 * tick);
            std::this_thread::sleep_until(due);
            benchmark::DoNotOptimize(vitals.capture());
            benchmark::DoNotOptimize(
                monitor.grouping->appProcessGroups(40, varnelle::ProcessSort::cpu, {}));
            benchmark::DoNotOptimize(network.capture());
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_percent_of_core"] = 100.0 * (processorSeconds() - cpuBefore) / wall;
    }
}
void SamplerProcessorUse(benchmark::State& state)
{
    measureSamplerProcessorUse(state);
}

void SamplerProcessorUseWith1000Sleepers(benchmark::State& state)
{
    const Sleepers sleepers(1000);
    measureSamplerProcessorUse(state);
}

BENCHMARK(SamplerProcessorUse)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(SamplerProcessorUseWith1000Sleepers)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
