// The network page's processor use while it is shown, against per-process traffic monitors
// run side by side in the same window: 50 loopback connections stay open and busy while
// another process opens and closes about ten short loopback connections a second, as programs
// on a desktop do; the page refreshes live, and each process's user + system time is compared
// over the same window, from the page's second reading on screen to `seconds` later.
//
//   varnelle-network-bench [seconds]    (60 by default; the peers need root)
//
// The peers do the page's job on the same traffic. nethogs places each process's traffic as
// the page does (by socket owner, read from /proc), and by default it leaves loopback out: it
// is run with -a, which adds lo to the interfaces it captures, since all of the bench's
// connections are on 127.0.0.1. Without it nethogs captures nothing of them and would be
// measured doing no work. iftop is told -i lo for the same reason (it totals by address pair,
// not by process, so it does less than the page).
//
// The page is a window on the platform the environment names, as the application's is:
// bench/network/network-page-vs-nethogs.sh shows it on a private X server with a window
// manager, so every repaint is sent to the server as on a desktop, as the peers' every screen
// goes out; it runs the bench several times on the same cores, with and without 1,000 other
// processes, and gives the median of the per-run ratios.

#include "core/settings/UserDefaults.h"
#include "features/network/NetworkView.h"
#include "monitor/LinuxNetworkMonitor.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/NetworkRateHistory.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/page/PageMode.h"

#include <QApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int connections = 50;

// 50 client sockets to one listener on 127.0.0.1, each writing 1 KiB every 100 ms, the
// listener's ends reading it all. Runs until killed.
[[noreturn]] void trafficLoop()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, connections);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> clients, servers;
    for (int i = 0; i < connections; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        clients.push_back(c);
        servers.push_back(::accept(listener, nullptr, nullptr));
    }
    char chunk[1024] = {};
    char sink[65536];
    for (;;) {
        for (const int c : clients)
            (void)!::write(c, chunk, sizeof chunk);
        for (const int s : servers) {
            pollfd p{s, POLLIN, 0};
            while (::poll(&p, 1, 0) > 0 && ::read(s, sink, sizeof sink) > 0) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// About ten connections a second to a listener of its own on 127.0.0.1, each sending a
// request of 300 bytes and getting 2 KiB back, then held for about 300 ms before both ends
// close it (the client first, so its side waits out its close as a browser's does). Runs
// until killed.
[[noreturn]] void churnLoop()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    struct Open {
        int client;
        int server;
    };
    std::vector<Open> open; // oldest first, three at a time
    char request[300] = {};
    char reply[2048] = {};
    char sink[4096];
    for (;;) {
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const int s = ::accept(listener, nullptr, nullptr);
            (void)!::write(c, request, sizeof request);
            (void)!::read(s, sink, sizeof sink);
            (void)!::write(s, reply, sizeof reply);
            (void)!::read(c, sink, sizeof sink);
            open.push_back({c, s});
        } else {
            ::close(c);
        }
        if (open.size() > 3) {
            ::close(open.front().client);
            ::close(open.front().server);
            open.erase(open.begin());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The processor time of every thread the process has run, living or ended, from the kernel's
// clock of that process: to the nanosecond, where /proc's tick counts round each side to
// 10 ms of a total of about a hundred. -1 when it cannot be read.
double processSeconds(pid_t pid)
{
    clockid_t clock{};
    timespec spent{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0)
        return -1;
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

struct Peer {
    std::string name;
    pid_t pid = -1;
    int input = -1; // the write end of the peer's standard input, held open while it runs
};

// Every process the bench starts ends with it, however it ends: one left behind would go on
// loading the measuring cores, and would hold the bench lock it inherited for as long as it
// ran (iftop, its input closed, spins a core at once). Called first in the new process;
// false when the bench is already gone.
bool endWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return ::getppid() == parent;
}

// A peer's standard input is a pipe this process keeps open and never writes to, as a
// terminal would be: iftop polls its input, and on /dev/null (end of file at once) that poll
// returns at once, so it would spin on a core and the ratio would measure a busy loop.
Peer spawnPeer(const std::string& name, std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return {name, -1, -1};
    // Closed by a successful exec; a peer that could not start says so through it.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return {name, -1, -1};
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (endWithParent(parent) && quiet >= 0 && ::dup2(input[0], 0) == 0 &&
            ::dup2(quiet, 1) == 1 && ::dup2(quiet, 2) == 2)
            ::execvp(argv[0], argv.data());
        const char failed = 1;
        (void)!::write(started[1], &failed, 1);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(started[1]);
    char failed = 0;
    if (pid > 0 && ::read(started[0], &failed, 1) > 0) {
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ::close(started[0]);
    if (pid < 0) {
        ::close(input[1]);
        return {name, -1, -1};
    }
    return {name, pid, input[1]};
}

double selfSeconds()
{
    return processSeconds(::getpid());
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const pid_t self = ::getpid();
    const pid_t traffic = ::fork();
    if (traffic == 0) {
        if (!endWithParent(self))
            ::_exit(0);
        trafficLoop();
    }
    const pid_t churn = ::fork();
    if (churn == 0) {
        if (!endWithParent(self))
            ::_exit(0);
        churnLoop();
    }

    QApplication app(argc, argv);
    using namespace varnelle;
    AnimationDriver::install(app); // as the application's main() does

    std::vector<Peer> peers;
    if (::geteuid() == 0) {
        // -a: loopback too, where all of this bench's traffic is (see above).
        peers.push_back(spawnPeer("nethogs -t", {"nethogs", "-a", "-t", "-d", "2"}));
        peers.push_back(spawnPeer("iftop -t", {"iftop", "-t", "-n", "-N", "-i", "lo"}));
    }

    auto processes = std::make_shared<LinuxProcessSampler>();
    auto controller = std::make_shared<LinuxProcessController>(processes);
    LinuxNetworkSampler::Options options;
    options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
        platform::ProcFs(), [] { return ApplicationIndex(); });
    // As the application wires them: the network sampler reads processes through the process
    // sampler's kept files.
    options.files = processes->processFiles();
    NetworkMonitorModel::Dependencies deps;
    auto sampler = std::make_shared<LinuxNetworkSampler>(std::move(options));
    deps.monitor = std::make_shared<LinuxNetworkMonitor>(sampler, controller);
    deps.processManager = controller;
    NetworkRateHistory history;

    NetworkView page(std::move(deps), &history, nullptr, UserDefaults::inMemory());
    // The busiest layer: the By App table with a row per app.
    page.pageMode().setMode(PageMode::advanced);
    page.model().setTab(NetworkMonitorModel::Tab::byApp);
    page.resize(1000, 900);
    page.show();
    // Every clock starts once the page shows its second reading, two seconds after the first
    // (the peers were started before the page and have shown theirs by then), so each side's
    // cost is its own while it shows readings, without either program's start-up: a running
    // application has loaded its fonts and drawn its window long before a person opens this
    // page.
    double before = 0;
    std::vector<double> peerBefore;
    int readings = 0;
    QObject::connect(&page.model(), &NetworkMonitorModel::snapshotCaptured, &app, [&] {
        if (++readings != 2)
            return;
        QTimer::singleShot(0, &app, [&] {
            before = selfSeconds();
            for (const auto& peer : peers)
                peerBefore.push_back(peer.pid > 0 ? processSeconds(peer.pid) : -1);
            QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        });
    });
    bool noReading = false;
    QTimer::singleShot(30'000, &app, [&] {
        if (peerBefore.size() == peers.size() && before > 0)
            return;
        noReading = true;
        app.quit();
    });
    app.exec();
    if (noReading) {
        std::fprintf(stderr, "the page showed no reading within 30 s\n");
        for (const auto& peer : peers)
            if (peer.pid > 0)
                ::kill(peer.pid, SIGTERM);
        ::kill(traffic, SIGKILL);
        ::kill(churn, SIGKILL);
        return 1;
    }
    const double pageSeconds = selfSeconds() - before;
    const auto captured = page.model().snapshot();

    std::printf("window: %d s, %d loopback connections, about 10 more opened and closed a second\n",
                seconds, connections);
    std::printf("%-14s %8.3f s cpu  (%.2f%% of one core)  apps listed: %zu\n", "network page",
                pageSeconds, 100 * pageSeconds / seconds, captured ? captured->apps.size() : 0);
    // How often finding the sockets' holders had to read processes' open files, first pass
    // included: each listing reads every open file of one process.
    std::printf("socket holders: %llu listings of open files over %d readings\n",
                static_cast<unsigned long long>(sampler->socketListingCount()), readings);
    if (peers.empty())
        std::printf("peers: not run (nethogs and iftop need root)\n");
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const auto& peer = peers[i];
        const double after = peer.pid > 0 ? processSeconds(peer.pid) : -1;
        if (peer.pid <= 0 || after < 0) {
            std::printf("%-14s could not run\n", peer.name.c_str());
            continue;
        }
        const double used = after - peerBefore[i];
        std::printf("%-14s %8.3f s cpu  (%.2f%% of one core)  page/peer ratio: %.2f\n",
                    peer.name.c_str(), used, 100 * used / seconds,
                    used > 0 ? pageSeconds / used : 0.0);
        ::kill(peer.pid, SIGTERM);
        ::waitpid(peer.pid, nullptr, 0);
        ::close(peer.input);
    }
    ::kill(traffic, SIGKILL);
    ::kill(churn, SIGKILL);
    ::waitpid(traffic, nullptr, 0);
    ::waitpid(churn, nullptr, 0);
    return 0;
}
