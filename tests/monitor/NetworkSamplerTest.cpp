#include "monitor/LinuxNetworkMonitor.h"
#include "monitor/LinuxNetworkSampler.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/MonitorServices.h"
#include "monitor/NetworkError.h"
#include "monitor/TcpTrafficLedger.h"

#include "common/TestChild.h"
#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <set>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnelle {
namespace {

using platform::TcpSocketCounters;
using test::FixtureTree;
using test::TestChild;

constexpr uid_t kPerson = 1000;

TcpSocketCounters socket(std::uint64_t inode, std::int64_t received, std::int64_t sent,
                         uid_t uid = kPerson)
{
    TcpSocketCounters s;
    s.inode = inode;
    s.uid = uid;
    s.receivedBytes = received;
    s.sentBytes = sent;
    return s;
}

TEST(TcpTrafficLedger, KeepsClosedSocketsAndForgetsReusedPids)
{
    TcpTrafficLedger ledger;
    const TcpTrafficLedger::ProcessKey a{10, 100};
    const TcpTrafficLedger::ProcessKey child{11, 100};
    auto first = ledger.update({{a, {1, 2}}, {child, {2}}},
                               {socket(1, 100, 10), socket(2, 50, 5), socket(3, 9, 9)});
    // Socket 2 is shared with a forked child: it counts once, for the lower pid.
    EXPECT_EQ(first.at(a).counters, (ByteCounters{150, 15}));
    EXPECT_EQ(first.at(a).connectionCount, 2);
    EXPECT_EQ(first.at(child).counters, (ByteCounters{0, 0}));

    // Socket 1 closed: its last counters stay in the total.
    auto second = ledger.update({{a, {2}}}, {socket(2, 70, 5)});
    EXPECT_EQ(second.at(a).counters, (ByteCounters{170, 15}));
    EXPECT_EQ(second.at(a).connectionCount, 1);

    // The pid now names another process (another start time): it starts from zero.
    auto third = ledger.update({{{10, 999}, {}}}, {});
    EXPECT_EQ(third.at({10, 999}).counters, (ByteCounters{0, 0}));
}

TEST(TcpTrafficLedger, ASocketThatChangesHandsCountsOnce)
{
    TcpTrafficLedger ledger;
    const TcpTrafficLedger::ProcessKey giver{20, 100};
    const TcpTrafficLedger::ProcessKey taker{21, 100};
    ledger.update({{giver, {5, 6}}, {taker, {}}}, {socket(5, 80, 8), socket(6, 10, 1)});
    // Both run on; socket 5 is now held by the other process. Its bytes are counted once, by
    // its holder, while the closed socket 6 stays with the process that held it.
    const auto moved = ledger.update({{giver, {}}, {taker, {5}}}, {socket(5, 90, 9)});
    EXPECT_EQ(moved.at(giver).counters, (ByteCounters{10, 1}));
    EXPECT_EQ(moved.at(taker).counters, (ByteCounters{90, 9}));
    EXPECT_EQ(moved.at(taker).connectionCount, 1);
    // Held by no process of the round (passed to someone unseen): its bytes stay where they were.
    const auto gone = ledger.update({{giver, {}}, {taker, {}}}, {socket(5, 95, 9)});
    EXPECT_EQ(gone.at(giver).counters, (ByteCounters{10, 1}));
    EXPECT_EQ(gone.at(taker).counters, (ByteCounters{90, 9}));
}

// A freed socket's last counters complete what the rounds saw of it, once, whenever the
// kernel's notice comes: in the round it leaves the dump, rounds later, or while the dump still
// lists it. One no round saw counts whole for its likely holder, and nothing lowers a total.
TEST(TcpTrafficLedger, AFreedSocketsLastCountersCountOnce)
{
    TcpTrafficLedger ledger;
    const TcpTrafficLedger::ProcessKey a{10, 100};
    const TcpTrafficLedger::ProcessKey b{11, 100};
    ledger.update({{a, {1, 2, 3}}, {b, {}}},
                  {socket(1, 100, 10), socket(2, 50, 5), socket(3, 7, 7)});
    using Closed = TcpTrafficLedger::Closed;
    // 1 is freed and gone in one round; 2 leaves the dump now and its notice comes later; 3's
    // notice comes while the dump still lists it, with an older figure than the dump's.
    auto round =
        ledger.update({{a, {2, 3}}, {b, {}}}, {socket(3, 9, 9)},
                      {Closed{1, std::nullopt, {160, 40}}, Closed{3, std::nullopt, {8, 8}}});
    EXPECT_EQ(round.at(a).counters, (ByteCounters{160 + 50 + 9, 40 + 5 + 9}));
    round = ledger.update({{a, {}}, {b, {}}}, {}, {Closed{2, b, {80, 6}}});
    EXPECT_EQ(round.at(a).counters, (ByteCounters{160 + 80 + 9, 40 + 6 + 9}));
    EXPECT_EQ(round.at(b).counters, (ByteCounters{0, 0}));
    // Notices seen already, or of a socket nobody's: nothing moves. One no round saw counts
    // for its holder.
    round = ledger.update({{a, {}}, {b, {}}}, {},
                          {Closed{2, std::nullopt, {90, 9}}, Closed{3, std::nullopt, {99, 99}},
                           Closed{0, b, {1000, 20}}, Closed{0, std::nullopt, {5, 5}}});
    EXPECT_EQ(round.at(a).counters, (ByteCounters{160 + 80 + 9, 40 + 6 + 9}));
    EXPECT_EQ(round.at(b).counters, (ByteCounters{1000, 20}));
}

class NetworkFixture {
public:
    NetworkFixture()
    {
        sys.write("class/net/eth0/flags", "0x1003\n");
        sys.write("class/net/eth0/operstate", "up\n");
        sys.write("class/net/eth0/type", "1\n");
        sys.mkdir("class/net/eth0/device");
        counters(1000, 500);
        proc.write("stat", "cpu 1 1 1 1\nbtime 1700000000\n");
        proc.write("net/route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n");
    }

    void counters(long rx, long tx) const
    {
        sys.write("class/net/eth0/statistics/rx_bytes", std::to_string(rx) + "\n");
        sys.write("class/net/eth0/statistics/tx_bytes", std::to_string(tx) + "\n");
    }

    void process(int pid, const std::string& comm, uid_t uid, std::vector<int> inodes,
                 const std::string& exe = "/usr/bin/true", unsigned long flags = 0) const
    {
        const auto dir = std::to_string(pid) + "/";
        scheduling(pid, comm, 'S', 1, flags);
        proc.write(dir + "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t" +
                                       std::to_string(uid) + "\t0\t0\n");
        std::filesystem::remove_all(proc.root() / (dir + "fd"));
        proc.mkdir(dir + "fd");
        for (const int inode : inodes)
            proc.link(dir + "fd/" + std::to_string(inode),
                      "socket:[" + std::to_string(inode) + "]");
        std::filesystem::remove(proc.root() / (dir + "exe"));
        proc.link(dir + "exe", exe);
    }

    // The process's state, number of threads and user-mode ticks in its stat line.
    void scheduling(int pid, const std::string& comm, char state, int threads,
                    unsigned long flags = 0, int userTicks = 0) const
    {
        proc.write(std::to_string(pid) + "/stat",
                   std::to_string(pid) + " (" + comm + ") " + state + " 1 1 1 0 -1 " +
                       std::to_string(flags) + " 0 0 0 0 " + std::to_string(userTicks) +
                       " 0 0 0 20 0 " + std::to_string(threads) +
                       " 0 100 1000 10 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0\n");
    }

    // An installed application (its desktop entry `id`) whose main program, pid `pid`, moves
    // nothing while its helper, pid + 1, moves 900 bytes in and 90 out on socket `inode`.
    void quietApplication(const std::string& id, const std::string& name, int pid, int inode)
    {
        const auto program = files.write("opt/" + id + "/main", "#!/bin/sh\n");
        const auto helper = files.write("opt/" + id + "/net", "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        ::chmod(helper.c_str(), 0755);
        files.write("share/applications/" + id + ".desktop",
                    "[Desktop Entry]\nType=Application\nName=" + name +
                        "\nExec=" + program.string() + "\n");
        const auto apps = files.root() / "share/applications";
        index = [apps] { return ApplicationIndex({apps}, "/usr/bin:/bin"); };
        process(pid, id.substr(0, 8) + "-main", kPerson, {}, program.string());
        process(pid + 1, id.substr(0, 8) + "-net", kPerson, {inode}, helper.string());
        dump = {{socket(static_cast<std::uint64_t>(inode), 900, 90)}};
    }

    LinuxNetworkSampler sampler(bool sandboxed = false)
    {
        return LinuxNetworkSampler(options(sandboxed));
    }

    LinuxNetworkSampler::Options options(bool sandboxed)
    {
        LinuxNetworkSampler::Options options;
        options.net = platform::NetInterfaces(sys.root(), proc.root());
        options.proc = platform::ProcFs(proc.root());
        options.clock = [this] { return now; };
        options.dumpTcp = [this](int* error) -> std::optional<std::vector<TcpSocketCounters>> {
            if (!dump && error)
                *error = EPERM;
            return dump;
        };
        options.policy = TerminationPolicy{kPerson, 424242, {}};
        options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
            platform::ProcFs(proc.root()), index, TerminationPolicy{kPerson, 424242, {}});
        options.isSandboxed = [sandboxed] { return sandboxed; };
        return options;
    }

    FixtureTree sys;
    FixtureTree proc;
    FixtureTree files;
    LinuxProcessIdentityResolver::IndexLoader index = [] { return ApplicationIndex(); };
    std::optional<std::vector<TcpSocketCounters>> dump = std::vector<TcpSocketCounters>{};
    double now = 100;
};

// The network page's rows and the controller that stops them date processes from one reading
// of the boot time. /proc/stat works the boot time out afresh from the wall clock: had each
// read its own, a clock step between the two readings would leave a Stop from the network page
// naming no process.
TEST(MonitorServices, TheNetworkRowsAndTheControllerShareOneBootTime)
{
    NetworkFixture fixture;
    // A real connection over loopback that has moved bytes, held by a process of the fixture's
    // /proc.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    ASSERT_EQ(::send(client, "hello", 5, 0), 5);
    char received[5];
    ASSERT_EQ(::recv(server, received, sizeof received, MSG_WAITALL), 5);
    struct stat socketFile {};
    ASSERT_EQ(::fstat(client, &socketFile), 0);
    constexpr int kPid = 4321;
    fixture.process(kPid, "fetcher", ::getuid(), {static_cast<int>(socketFile.st_ino)});

    MonitorServices::Environment environment;
    environment.proc = platform::ProcFs(fixture.proc.root());
    environment.sysRoot = fixture.sys.root();
    environment.isSandboxed = [] { return false; };
    environment.politeQuit = false;
    MonitorServices services(environment);
    const auto dated = services.processes().processStartTime(kPid);
    ASSERT_TRUE(dated);
    fixture.proc.write("stat", "cpu 1 1 1 1\nbtime 1700000100\n"); // the clock stepped

    std::optional<NetworkProcessUsage> row;
    for (int attempt = 0; attempt < 100 && !row; ++attempt) {
        for (const auto& app : services.network().captureNetworkSnapshot({}).apps)
            for (const auto& process : app.processes)
                if (process.pid == kPid)
                    row = process;
        if (!row)
            ::usleep(100'000);
    }
    ::close(server);
    ::close(client);
    ::close(listener);
    ASSERT_TRUE(row) << "the connection's bytes never reached the capture";
    EXPECT_EQ(row->startedAt, dated);
    EXPECT_TRUE(services.processes().isProcessRunningSince(kPid, row->startedAt));
}

TEST(LinuxNetworkSampler, InterfaceRatesAndPerProcessTotals)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    fixture.process(501, "wget", kPerson, {8, 9});
    fixture.process(502, "idle", kPerson, {});
    fixture.process(600, "theirs", 1001, {10});
    fixture.dump = {
        {socket(7, 1000, 100), socket(8, 10, 0), socket(9, 0, 0), socket(10, 5000, 5000)}};
    auto sampler = fixture.sampler();

    const auto first = sampler.capture();
    EXPECT_EQ(first.totals.interfaceName, "eth0 · Ethernet");
    EXPECT_EQ(first.totals.downloadBytes, 1000);
    EXPECT_FALSE(first.throughput.isMeasured);
    EXPECT_TRUE(first.perAppAvailable);
    EXPECT_TRUE(first.terminationAvailable);
    EXPECT_EQ(first.note, std::nullopt);
    ASSERT_EQ(first.apps.size(), 2u); // idle moved nothing; another user's process is not read
    const auto& curl = first.apps[0];
    EXPECT_EQ(curl.id, "proc:curl");
    EXPECT_EQ(curl.downloadBytes, 1000);
    EXPECT_EQ(curl.uploadBytes, 100);
    EXPECT_EQ(curl.connectionCount, 1);
    EXPECT_FALSE(curl.throughput.isMeasured);
    EXPECT_EQ(curl.processes.at(0).id, "pid:500");
    EXPECT_TRUE(curl.processes.at(0).isTerminable);
    EXPECT_EQ(first.apps[1].connectionCount, 2);

    fixture.counters(3000, 1500);
    fixture.dump = {{socket(7, 2000, 300), socket(8, 10, 0)}}; // socket 9 closed
    fixture.now = 102;
    const auto second = sampler.capture();
    EXPECT_EQ(second.throughput, NetworkThroughput::make(1000, 500));
    EXPECT_EQ(second.apps[0].throughput, NetworkThroughput::make(500, 100));
    EXPECT_EQ(second.apps[1].throughput, NetworkThroughput::make(0, 0));

    // A reset makes the next rates unmeasured.
    sampler.resetBaseline();
    fixture.now = 104;
    const auto third = sampler.capture();
    EXPECT_FALSE(third.throughput.isMeasured);
    EXPECT_FALSE(third.apps[0].throughput.isMeasured);
}

// The loopback's counters come from the capture's own reading of the interfaces, the
// sandboxed edition's included; it is never taken for the measured interface.
TEST(LinuxNetworkSampler, TheLoopbackCountersComeWithTheCapture)
{
    NetworkFixture fixture;
    auto sampler = fixture.sampler();
    std::optional<ByteCounters> loopback = ByteCounters{1, 1};
    sampler.capture({}, &loopback);
    EXPECT_EQ(loopback, std::nullopt); // this machine has none

    fixture.sys.write("class/net/lo/flags", "0x9\n");
    fixture.sys.write("class/net/lo/operstate", "unknown\n");
    fixture.sys.write("class/net/lo/carrier", "1\n");
    fixture.sys.write("class/net/lo/type", "772\n");
    fixture.sys.write("class/net/lo/statistics/rx_bytes", "777777\n");
    fixture.sys.write("class/net/lo/statistics/tx_bytes", "777777\n");
    for (const bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed);
        auto other = fixture.sampler(sandboxed);
        const auto snapshot = other.capture({}, &loopback);
        EXPECT_EQ(loopback, (ByteCounters{777777, 777777}));
        EXPECT_EQ(snapshot.totals.interfaceName, "eth0 · Ethernet");
        EXPECT_EQ(snapshot.totals.downloadBytes, 1000);
    }
}

// Run as root, the person owns the kernel threads too; a kernel thread holds no files, and
// its open files are not looked through (here a fixture gives it a socket all the same).
TEST(LinuxNetworkSampler, KernelThreadsAreNotLookedThroughForSockets)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    fixture.process(9, "kworker/0:1", kPerson, {8}, "/usr/bin/true", 0x00200000);
    fixture.dump = {{socket(7, 1000, 100), socket(8, 10, 0)}};
    auto sampler = fixture.sampler();
    const auto snapshot = sampler.capture();
    ASSERT_EQ(snapshot.apps.size(), 1u);
    EXPECT_EQ(snapshot.apps[0].id, "proc:curl");
}

std::optional<NetworkProcessUsage> usageOf(const NetworkSnapshot& snapshot, int pid)
{
    for (const auto& process : snapshot.allProcesses())
        if (process.pid == pid)
            return process;
    return std::nullopt;
}

// The network page places traffic and offers Stop by the rule every page follows, not by the
// account alone: a process of the person's other login, of another account or of root's
// services is in no row, while what their service manager runs (outside every login) is
// theirs. Run as root, only root's processes on the person's display are; a service of the
// machine, root's process on another display and another account's are not, however much
// they send. Root stops nothing.
TEST(LinuxNetworkSampler, ListsAndOffersOnlyThePersonsOwnProcesses)
{
    struct Process {
        int pid;
        uid_t uid;
        std::optional<std::uint32_t> session;
        std::optional<std::string> display;
        bool listed;
    };
    struct Case {
        const char* name;
        uid_t person;
        std::optional<std::uint32_t> session;
        std::optional<std::string> display;
        std::vector<Process> processes;
    };
    const std::vector<Case> cases{
        {"a person in their login",
         kPerson,
         5,
         ":33",
         {{500, kPerson, 5, ":33", true},
          {501, kPerson, 7, ":34", false},
          {502, kPerson + 1, 5, ":33", false},
          {503, 0, std::nullopt, std::nullopt, false},
          {504, kPerson, std::nullopt, std::nullopt, true}}},
        {"root on its display",
         0,
         std::nullopt,
         ":33",
         {{600, 0, std::nullopt, ":33.0", true},
          {601, 0, std::nullopt, ":34", false},
          {602, 0, std::nullopt, std::nullopt, false},
          {603, kPerson, std::nullopt, ":33", false}}},
    };
    constexpr int kSelf = 424242;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkFixture fixture;
        const auto login = [&](int pid, std::optional<std::uint32_t> session,
                               const std::optional<std::string>& display) {
            const auto dir = std::to_string(pid) + "/";
            fixture.proc.write(dir + "sessionid",
                               session ? std::to_string(*session) : std::string("4294967295"));
            fixture.proc.write(dir + "environ",
                               display ? std::string("DISPLAY=") + *display + '\0' : "");
        };
        fixture.process(kSelf, "varnelle", c.person, {});
        login(kSelf, c.session, c.display);
        std::vector<TcpSocketCounters> dump;
        for (const auto& process : c.processes) {
            fixture.process(process.pid, "sender", process.uid, {process.pid});
            login(process.pid, process.session, process.display);
            dump.push_back(
                socket(static_cast<std::uint64_t>(process.pid), 5000, 5000, process.uid));
        }
        fixture.dump = dump;
        auto options = fixture.options(false);
        options.policy = TerminationPolicy{c.person, kSelf, {}};
        options.policy.own = std::make_shared<const OwnProcesses>(options.proc, c.person, kSelf);
        LinuxNetworkSampler sampler(options);
        const auto snapshot = sampler.capture();
        for (const auto& process : c.processes) {
            SCOPED_TRACE(process.pid);
            const auto row = usageOf(snapshot, process.pid);
            EXPECT_EQ(row.has_value(), process.listed);
            if (row)
                EXPECT_EQ(row->isTerminable, c.person != 0);
        }
        std::int64_t placed = 0;
        for (const auto& app : snapshot.apps)
            placed += app.downloadBytes;
        const auto listed = std::count_if(c.processes.begin(), c.processes.end(),
                                          [](const Process& p) { return p.listed; });
        EXPECT_EQ(placed, 5000 * listed) << "another's bytes counted as the person's";
    }
}

TEST(LinuxNetworkSampler, BetweenFullPassesOnlyUnplacedSocketsAreLookedFor)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    fixture.process(501, "idle", kPerson, {});
    fixture.process(600, "theirs", 1001, {10});
    const auto theirs = socket(10, 5000, 5000, 1001);
    fixture.dump = {{socket(7, 100, 10), theirs}};
    auto sampler = fixture.sampler();
    sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 1u);

    // Nothing new: no open files are read, and the counters still move.
    fixture.now += 2;
    fixture.dump = {{socket(7, 300, 10), theirs}};
    auto snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 1u);
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 300);

    // A new connection of the person's is looked for and placed.
    fixture.process(501, "idle", kPerson, {11});
    fixture.now += 2;
    fixture.dump = {{socket(7, 300, 10), theirs, socket(11, 40, 4)}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 2u);
    ASSERT_TRUE(usageOf(snapshot, 501));
    EXPECT_EQ(usageOf(snapshot, 501)->downloadBytes, 40);

    // Another user's new connection cannot be one of the person's processes: no search.
    fixture.process(600, "theirs", 1001, {10, 12});
    fixture.now += 2;
    fixture.dump = {{socket(7, 300, 10), theirs, socket(11, 40, 4), socket(12, 1, 1, 1001)}};
    sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 2u);

    // The holder ended and the child that inherited its socket goes on: placed afresh.
    std::filesystem::remove_all(fixture.proc.root() / "500");
    fixture.process(502, "curl-child", kPerson, {7});
    fixture.now += 2;
    fixture.dump = {{socket(7, 350, 10), theirs, socket(11, 40, 4)}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 3u);
    EXPECT_FALSE(usageOf(snapshot, 500));
    ASSERT_TRUE(usageOf(snapshot, 502));
    EXPECT_EQ(usageOf(snapshot, 502)->downloadBytes, 350);

    // A socket inherited across fork counts once, for the lower pid, whichever pass finds it.
    fixture.process(498, "parent", kPerson, {13});
    fixture.process(499, "child", kPerson, {13});
    fixture.now += 2;
    fixture.dump = {{socket(7, 350, 10), theirs, socket(11, 40, 4), socket(13, 70, 7)}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 4u);
    ASSERT_TRUE(usageOf(snapshot, 498));
    EXPECT_EQ(usageOf(snapshot, 498)->downloadBytes, 70);
    EXPECT_FALSE(usageOf(snapshot, 499));

    // A socket handed to another process while its holder runs on: the holder holds fewer
    // files, so it is read again at once and the socket is looked for and placed right.
    fixture.process(501, "idle", kPerson, {});
    fixture.process(503, "receiver", kPerson, {11});
    fixture.now += 2;
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 5u);
    ASSERT_TRUE(usageOf(snapshot, 503));
    EXPECT_EQ(usageOf(snapshot, 503)->downloadBytes, 40);
    EXPECT_EQ(usageOf(snapshot, 503)->connectionCount, 1);
    EXPECT_FALSE(usageOf(snapshot, 501)); // its bytes went with the socket, not counted twice
    ASSERT_TRUE(usageOf(snapshot, 498));
    EXPECT_EQ(usageOf(snapshot, 498)->downloadBytes, 70);
    EXPECT_FALSE(usageOf(snapshot, 499));

    // The parent closed its copy of the socket it shares with its child: the child holds it
    // now, and the bytes go with it.
    fixture.process(498, "parent", kPerson, {});
    fixture.now += 2;
    fixture.dump = {{socket(7, 350, 10), theirs, socket(11, 40, 4), socket(13, 90, 9)}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 6u);
    EXPECT_FALSE(usageOf(snapshot, 498));
    ASSERT_TRUE(usageOf(snapshot, 499));
    EXPECT_EQ(usageOf(snapshot, 499)->downloadBytes, 90);
    EXPECT_EQ(usageOf(snapshot, 499)->connectionCount, 1);

    // The full pass that follows agrees with all of it, and reads no listing that is current.
    const auto listings = sampler.socketListingCount();
    fixture.now += LinuxNetworkSampler::fullPassInterval.count();
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketWalkCount(), 7u);
    EXPECT_EQ(sampler.socketListingCount(), listings);
    for (const auto& [pid, bytes] : {std::pair{502, 350}, {503, 40}, {499, 90}}) {
        SCOPED_TRACE(pid);
        ASSERT_TRUE(usageOf(snapshot, pid));
        EXPECT_EQ(usageOf(snapshot, pid)->downloadBytes, bytes);
        EXPECT_EQ(usageOf(snapshot, pid)->connectionCount, 1);
    }
    EXPECT_EQ(snapshot.allProcesses().size(), 3u);
}

TEST(LinuxNetworkSampler, AProcessThatSwappedAConnectionForAnotherIsReadAgainAtOnce)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    fixture.process(501, "idle", kPerson, {});
    fixture.dump = {{socket(7, 100, 10)}};
    auto sampler = fixture.sampler();
    sampler.capture();

    // 500 closed its connection and opened another: as many open files as before, but the
    // connection it held is gone, so it is read again and the new one is placed at once.
    fixture.process(500, "curl", kPerson, {8});
    fixture.process(501, "idle", kPerson, {9});
    fixture.now += 2;
    fixture.dump = {{socket(8, 30, 3), socket(9, 50, 5)}};
    auto snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 501)); // one more open file: read again, its socket placed
    EXPECT_EQ(usageOf(snapshot, 501)->downloadBytes, 50);
    ASSERT_TRUE(usageOf(snapshot, 500)); // what its closed connection moved stays its own
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 130);
    EXPECT_EQ(usageOf(snapshot, 500)->connectionCount, 1);

    // A short connection that opens and closes between two captures moved bytes nobody saw;
    // the one after it is still placed at once, and nothing is counted twice.
    fixture.process(500, "curl", kPerson, {10});
    fixture.now += 2;
    fixture.dump = {{socket(10, 5, 1), socket(9, 50, 5)}};
    snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 500));
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 135);
    EXPECT_EQ(usageOf(snapshot, 500)->connectionCount, 1);

    // The full pass finds the same.
    fixture.now += LinuxNetworkSampler::fullPassInterval.count();
    fixture.dump = {{socket(10, 25, 1), socket(9, 50, 5)}};
    snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 500));
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 155);
    EXPECT_EQ(usageOf(snapshot, 500)->connectionCount, 1);
    ASSERT_TRUE(usageOf(snapshot, 501));
    EXPECT_EQ(usageOf(snapshot, 501)->downloadBytes, 50);
}

// The one change no count or closed connection shows: a parent swaps the socket it shares with
// its child for another file. Only the rarer fresh walk of every process's files sees it.
TEST(LinuxNetworkSampler, ASocketLeftWithAChildUnnoticedIsPlacedByTheFreshWalk)
{
    NetworkFixture fixture;
    fixture.process(498, "parent", kPerson, {13});
    fixture.process(499, "child", kPerson, {13});
    fixture.dump = {{socket(13, 70, 7)}};
    auto sampler = fixture.sampler();
    auto snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 498));
    EXPECT_FALSE(usageOf(snapshot, 499));

    fixture.process(498, "parent", kPerson, {});
    fixture.proc.link("498/fd/3", "/dev/null");
    fixture.dump = {{socket(13, 90, 9)}};
    // Neither the captures in between nor the full passes before the fresh walk read a listing
    // again; the bytes stay counted once, for the parent.
    const auto listings = sampler.socketListingCount();
    const auto step = LinuxNetworkSampler::fullPassInterval.count();
    for (fixture.now += step; fixture.now - 100 < LinuxNetworkSampler::freshWalkInterval.count();
         fixture.now += step) {
        snapshot = sampler.capture();
        ASSERT_TRUE(usageOf(snapshot, 498));
        EXPECT_EQ(usageOf(snapshot, 498)->downloadBytes, 90);
        EXPECT_FALSE(usageOf(snapshot, 499));
    }
    EXPECT_EQ(sampler.socketListingCount(), listings);

    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount(), listings + 2);
    EXPECT_FALSE(usageOf(snapshot, 498));
    ASSERT_TRUE(usageOf(snapshot, 499));
    EXPECT_EQ(usageOf(snapshot, 499)->downloadBytes, 90);
    EXPECT_EQ(usageOf(snapshot, 499)->connectionCount, 1);
}

// The sleeper (600) keeps its 500 bytes on its one connection, and each process read again is
// counted with its own socket's bytes (as many as its pid).
template <typename Cases>
void expectSleeperAndEachReadAgainCounted(const NetworkSnapshot& snapshot, const Cases& readAgain)
{
    ASSERT_TRUE(usageOf(snapshot, 600));
    EXPECT_EQ(usageOf(snapshot, 600)->downloadBytes, 500);
    EXPECT_EQ(usageOf(snapshot, 600)->connectionCount, 1);
    for (const auto& c : readAgain) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(usageOf(snapshot, c.pid));
        EXPECT_EQ(usageOf(snapshot, c.pid)->downloadBytes, c.pid);
    }
}

// A process whose one thread has not run since its listing was read (the same run time and run
// count) cannot have changed its files: no walk reads it again, the fresh one included, and
// what it holds stays counted for it. Any other (one that ran, has other threads, is running
// now, or whose statistics say nothing) is read by the fresh walk as before, which is the only
// reading that sees a file swapped for a socket.
TEST(LinuxNetworkSampler, AProcessThatHasNotRunSinceItsListingIsNotReadAgain)
{
    NetworkFixture fixture;
    struct Case {
        int pid;
        const char* what;
        std::string schedstatLater;
        char stateLater = 'S';
        int threadsLater = 1;
    };
    const std::string before = "5000 20 7\n";
    const std::vector<Case> readAgain = {
        {601, "ran since", "5100 20 8\n"},
        {602, "ran once more, as long", "5000 20 8\n"},
        {603, "has a second thread now", before, 'S', 2},
        {604, "is running", before, 'R'},
        {605, "says nothing", "0 0 0\n"},
    };
    fixture.process(600, "sleeper", kPerson, {20});
    fixture.proc.write("600/schedstat", before);
    for (const auto& c : readAgain) {
        fixture.process(c.pid, "p" + std::to_string(c.pid), kPerson, {});
        fixture.proc.link(std::to_string(c.pid) + "/fd/3", "/dev/null");
        fixture.proc.write(std::to_string(c.pid) + "/schedstat", before);
    }
    // With a connection of the person's that nobody holds, the first pass reads everyone.
    fixture.dump = {{socket(20, 100, 10), socket(98, 1, 1)}};
    auto sampler = fixture.sampler();
    auto snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 600));
    const auto listings = sampler.socketListingCount();

    // Each of the others swaps its file for a connection (as many files as before) and its
    // statistics change as the case says; the sleeper's stay.
    std::vector<TcpSocketCounters> later = {socket(20, 500, 50)};
    for (const auto& c : readAgain) {
        const auto dir = std::to_string(c.pid) + "/";
        std::filesystem::remove(fixture.proc.root() / (dir + "fd/3"));
        fixture.proc.link(dir + "fd/3", "socket:[" + std::to_string(c.pid) + "]");
        fixture.proc.write(dir + "schedstat", c.schedstatLater);
        fixture.scheduling(c.pid, "p" + std::to_string(c.pid), c.stateLater, c.threadsLater);
        later.push_back(socket(static_cast<std::uint64_t>(c.pid), c.pid, 1));
    }
    fixture.dump = later;
    const auto step = LinuxNetworkSampler::fullPassInterval.count();
    for (fixture.now += step; fixture.now - 100 < LinuxNetworkSampler::freshWalkInterval.count();
         fixture.now += step) {
        snapshot = sampler.capture();
        ASSERT_TRUE(usageOf(snapshot, 600));
        EXPECT_EQ(usageOf(snapshot, 600)->downloadBytes, 500);
    }
    EXPECT_EQ(sampler.socketListingCount(), listings);

    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount(), listings + readAgain.size())
        << "every process but the sleeper";
    expectSleeperAndEachReadAgainCounted(snapshot, readAgain);
}

// Where the kernel does not count open files (before 6.2), a process of several threads none
// of which ran since its listing was read (the same threads, each with the same run time and
// run count) holds what it held then: neither searches nor full passes, the fresh walk
// included, read it again. Any other is read at the first search after it changed, and one
// whose threads can prove nothing (the leading one running, statistics of zeros) on every pass.
TEST(LinuxNetworkSampler, AProcessWhoseThreadsHaveNotRunIsNotReadAgainWithoutCounts)
{
    NetworkFixture fixture;
    const std::string before = "5000 20 7\n";
    const auto threads = [&](int pid, const std::vector<std::pair<int, std::string>>& stats,
                             char state = 'S', int ticks = 0) {
        std::filesystem::remove_all(fixture.proc.root() / (std::to_string(pid) + "/task"));
        for (const auto& [tid, text] : stats)
            fixture.proc.write(std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat",
                               text);
        fixture.scheduling(pid, "p" + std::to_string(pid), state, static_cast<int>(stats.size()), 0,
                           ticks);
    };
    struct Case {
        int pid;
        const char* what;
        std::vector<std::pair<int, std::string>> later; // its threads' statistics then
        char stateLater = 'S';
        bool provesNothing = false; // read again whenever it is looked at
        int ticksLater = 0;         // its processor ticks then
    };
    const std::vector<Case> readAgain = {
        {601, "a thread ran since", {{601, before}, {6011, "5100 20 8\n"}, {6012, before}}},
        {602,
         "a thread ran once more, as long",
         {{602, before}, {6021, before}, {6022, "5000 20 8\n"}}},
        {603, "a thread more", {{603, before}, {6031, before}, {6032, before}, {6033, before}}},
        {604, "a thread fewer", {{604, before}, {6041, before}}},
        {605,
         "the leading thread is running",
         {{605, before}, {6051, before}, {6052, before}},
         'R',
         true},
        {606,
         "a thread says nothing",
         {{606, before}, {6061, "0 0 0\n"}, {6062, before}},
         'S',
         true},
        {607, "its ticks moved on", {{607, before}, {6071, before}, {6072, before}}, 'S', false, 3},
    };
    fixture.process(600, "p600", kPerson, {20});
    threads(600, {{600, before}, {6001, before}, {6002, before}});
    for (const auto& c : readAgain) {
        fixture.process(c.pid, "p" + std::to_string(c.pid), kPerson, {});
        fixture.proc.link(std::to_string(c.pid) + "/fd/3", "/dev/null");
        threads(c.pid, {{c.pid, before}, {c.pid * 10 + 1, before}, {c.pid * 10 + 2, before}});
    }
    // With a connection of the person's that nobody holds, the first pass reads everyone.
    fixture.dump = {{socket(20, 100, 10), socket(98, 1, 1)}};
    auto options = fixture.options(false);
    options.openFileCount = [](pid_t) { return std::optional<std::size_t>(); };
    LinuxNetworkSampler sampler(std::move(options));
    auto snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 600));
    auto listings = sampler.socketListingCount();

    // Each of the others swaps its file for a connection and its threads change as the case
    // says; the sleeper's stay. The search between passes reads each of them, and it alone.
    std::vector<TcpSocketCounters> later = {socket(20, 500, 50)};
    for (const auto& c : readAgain) {
        const auto dir = std::to_string(c.pid) + "/";
        std::filesystem::remove(fixture.proc.root() / (dir + "fd/3"));
        fixture.proc.link(dir + "fd/3", "socket:[" + std::to_string(c.pid) + "]");
        threads(c.pid, c.later, c.stateLater, c.ticksLater);
        later.push_back(socket(static_cast<std::uint64_t>(c.pid), c.pid, 1));
    }
    fixture.dump = later;
    fixture.now += 2;
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount() - listings, readAgain.size());
    expectSleeperAndEachReadAgainCounted(snapshot, readAgain);

    // Full passes up to and past the fresh walk: only those whose threads prove nothing, and
    // on the first, the one whose ticks had moved: listed then without its threads' figures,
    // it is listed once more beside them.
    const auto count = [&](auto predicate) {
        return static_cast<std::uint64_t>(
            std::count_if(readAgain.begin(), readAgain.end(), predicate));
    };
    const auto provingNothing = count([](const Case& c) { return c.provesNothing; });
    const auto busy = count([](const Case& c) { return c.ticksLater > 0; });
    const auto step = LinuxNetworkSampler::fullPassInterval.count();
    for (fixture.now += step; fixture.now - 100 <= LinuxNetworkSampler::freshWalkInterval.count();
         fixture.now += step) {
        SCOPED_TRACE(fixture.now);
        const bool first = fixture.now - 102 == step;
        listings = sampler.socketListingCount();
        snapshot = sampler.capture();
        EXPECT_EQ(sampler.socketListingCount() - listings, provingNothing + (first ? busy : 0));
        expectSleeperAndEachReadAgainCounted(snapshot, readAgain);
    }
}

// A connection of the person's account whose holder the sampler cannot see (a process of
// another account that took it over, one in another namespace) is looked for among everyone
// once, when it first moves bytes, and not again on the readings that follow; the others keep
// being counted. Once a process it can see holds it, a full pass finds it there.
TEST(LinuxNetworkSampler, AConnectionNobodyVisibleHoldsIsLookedForOnce)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    fixture.process(501, "idle", kPerson, {});
    fixture.process(600, "daemon", 1001, {10, 11});
    fixture.dump = {{socket(7, 100, 10), socket(10, 50, 5)}};
    auto sampler = fixture.sampler();
    sampler.capture();
    const auto walks = sampler.socketWalkCount();
    const auto listings = sampler.socketListingCount();

    // Readings between passes: the known one costs nothing; a new one costs one search.
    for (int reading = 1; reading <= 6; ++reading) {
        SCOPED_TRACE(reading);
        fixture.now += 2;
        fixture.dump = {{socket(7, 100 + reading, 10), socket(10, 50 + reading, 5)}};
        if (reading >= 3)
            fixture.dump->push_back(socket(11, reading, 1));
        const auto snapshot = sampler.capture();
        EXPECT_EQ(sampler.socketWalkCount() - walks, reading >= 3 ? 1u : 0u);
        EXPECT_EQ(sampler.socketListingCount(), listings);
        ASSERT_TRUE(usageOf(snapshot, 500));
        EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 100 + reading);
        EXPECT_EQ(snapshot.allProcesses().size(), 1u);
    }

    // It passed to a process of the person's.
    fixture.process(600, "daemon", 1001, {11});
    fixture.process(501, "idle", kPerson, {10});
    fixture.now += LinuxNetworkSampler::fullPassInterval.count();
    fixture.dump = {{socket(7, 200, 10), socket(10, 90, 9), socket(11, 9, 1)}};
    const auto snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 501));
    EXPECT_EQ(usageOf(snapshot, 501)->downloadBytes, 90);
    ASSERT_TRUE(usageOf(snapshot, 500));
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 200);
}

// A busy process (a build) keeps opening files and holds no connection: while every connection
// of the person's is placed, the full pass reads only the holders whose files changed; a
// connection nobody is known to hold sends it through everyone again.
TEST(LinuxNetworkSampler, AFullPassReadsOnlyHoldersWhileEveryConnectionIsPlaced)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    fixture.process(501, "build", kPerson, {});
    int buildFiles = 0;
    const auto buildOpensAFile = [&] {
        fixture.proc.link("501/fd/" + std::to_string(100 + buildFiles++), "/dev/null");
    };
    buildOpensAFile();
    fixture.dump = {{socket(7, 100, 10)}};
    auto sampler = fixture.sampler();
    sampler.capture();
    const auto listings = sampler.socketListingCount();
    const auto step = LinuxNetworkSampler::fullPassInterval.count();

    const auto expectCurlHolds = [&](const NetworkSnapshot& snapshot, std::int64_t bytes) {
        ASSERT_TRUE(usageOf(snapshot, 500));
        EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, bytes);
        EXPECT_EQ(usageOf(snapshot, 500)->connectionCount, 1);
        EXPECT_EQ(snapshot.allProcesses().size(), 1u);
    };

    // Only the busy process changed: nothing is read.
    buildOpensAFile();
    fixture.now += step;
    fixture.dump = {{socket(7, 200, 10)}};
    expectCurlHolds(sampler.capture(), 200);
    EXPECT_EQ(sampler.socketListingCount(), listings);

    // The holder's files changed too: the holder alone is read again.
    buildOpensAFile();
    fixture.proc.link("500/fd/3", "/dev/null");
    fixture.now += step;
    fixture.dump = {{socket(7, 300, 10)}};
    expectCurlHolds(sampler.capture(), 300);
    EXPECT_EQ(sampler.socketListingCount(), listings + 1);

    // A connection of the person's that nobody is known to hold: the busy process is read.
    buildOpensAFile();
    fixture.now += step;
    fixture.dump = {{socket(7, 400, 10), socket(9, 5, 5)}};
    expectCurlHolds(sampler.capture(), 400);
    EXPECT_EQ(sampler.socketListingCount(), listings + 2);

    // It opened that connection: the next pass that reads it places it there.
    fixture.process(501, "build", kPerson, {9});
    buildOpensAFile();
    fixture.now += step;
    fixture.dump = {{socket(7, 400, 10), socket(9, 50, 5)}};
    const auto snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 501));
    EXPECT_EQ(usageOf(snapshot, 501)->downloadBytes, 50);
}

// A full pass reads others' files only while a connection of the person's that moved bytes is
// shown by no listing, in pid order, and the fresh walk reads the holders of placed connections
// again: processes whose files keep changing (a build) are read only as far as a new connection
// needs, another account's connection is never looked for, and every figure is as before.
TEST(LinuxNetworkSampler, AFullPassReadsOthersOnlyUntilEveryNewConnectionIsShown)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    for (int pid = 501; pid <= 505; ++pid)
        fixture.process(pid, "build", kPerson, {});
    fixture.process(600, "theirs", 1001, {10});
    int round = 0;
    bool holds9 = false; // 503 keeps its files once it holds connection 9
    const auto buildsOpenFiles = [&] {
        ++round;
        for (int pid = 501; pid <= 505; ++pid)
            if (pid != 503 || !holds9)
                fixture.proc.link(std::to_string(pid) + "/fd/" + std::to_string(100 + round),
                                  "/dev/null");
    };
    const auto theirs = socket(10, 5000, 500, 1001);
    // Nothing of the person's moved a byte yet: the first pass reads nobody's files.
    fixture.dump = {{socket(7, 0, 0), theirs}};
    auto sampler = fixture.sampler();
    auto snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount(), 0u);
    EXPECT_TRUE(snapshot.apps.empty());

    // Once it does, the holder is found first, in pid order, and nobody after it is read.
    const auto step = LinuxNetworkSampler::fullPassInterval.count();
    buildsOpenFiles();
    fixture.now += step;
    fixture.dump = {{socket(7, 100, 10), theirs}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount(), 1u);
    ASSERT_TRUE(usageOf(snapshot, 500));
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 100);
    EXPECT_FALSE(usageOf(snapshot, 600));

    // A new connection at a full pass: the others are read up to its holder.
    buildsOpenFiles();
    fixture.process(503, "build", kPerson, {9});
    holds9 = true;
    fixture.now += step;
    fixture.dump = {{socket(7, 200, 10), socket(9, 30, 3), theirs}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount(), 4u) << "501, 502 and 503";
    ASSERT_TRUE(usageOf(snapshot, 500));
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 200);
    ASSERT_TRUE(usageOf(snapshot, 503));
    EXPECT_EQ(usageOf(snapshot, 503)->downloadBytes, 30);

    // The passes up to the fresh walk read nobody (every connection is on a current holder);
    // the fresh walk reads the two holders again, whose files say nothing of whether they
    // changed, and nobody else.
    while (fixture.now - 100 + step < LinuxNetworkSampler::freshWalkInterval.count()) {
        buildsOpenFiles();
        fixture.now += step;
        sampler.capture();
    }
    EXPECT_EQ(sampler.socketListingCount(), 4u);
    buildsOpenFiles();
    fixture.now += step;
    fixture.dump = {{socket(7, 300, 10), socket(9, 40, 4), theirs}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount(), 6u);
    ASSERT_TRUE(usageOf(snapshot, 500));
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 300);
    ASSERT_TRUE(usageOf(snapshot, 503));
    EXPECT_EQ(usageOf(snapshot, 503)->downloadBytes, 40);
    EXPECT_EQ(snapshot.allProcesses().size(), 2u);
}

// The holder closed its copy of a socket it shared with its child just before a full pass, and
// both opened other files: the holder no longer holds it, so everyone is read and the child,
// out of date as well, is named.
TEST(LinuxNetworkSampler, AFullPassReadsEveryoneWhenAHolderLetItsSocketGo)
{
    NetworkFixture fixture;
    fixture.process(498, "parent", kPerson, {13});
    fixture.process(499, "child", kPerson, {13});
    fixture.dump = {{socket(13, 70, 7)}};
    auto sampler = fixture.sampler();
    auto snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 498));
    const auto listings = sampler.socketListingCount();

    fixture.process(498, "parent", kPerson, {});
    fixture.proc.link("498/fd/3", "/dev/null");
    fixture.proc.link("498/fd/4", "/dev/null");
    fixture.proc.link("499/fd/3", "/dev/null");
    fixture.now += LinuxNetworkSampler::fullPassInterval.count();
    fixture.dump = {{socket(13, 90, 9)}};
    snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount(), listings + 2);
    EXPECT_FALSE(usageOf(snapshot, 498));
    ASSERT_TRUE(usageOf(snapshot, 499));
    EXPECT_EQ(usageOf(snapshot, 499)->downloadBytes, 90);
    EXPECT_EQ(usageOf(snapshot, 499)->connectionCount, 1);
}

// Programs that open and close connections all the time (here one process, a few each reading,
// one of them not yet moving a byte when it is seen) beside others whose files keep changing (a
// build): over readings between and across full passes only the process whose connections
// changed is read again, a socket that moved no bytes costs no walk of everyone, and its
// holder is found once it moves some. Every figure is the kernel's counters summed as before.
TEST(LinuxNetworkSampler, ConnectionsThatComeAndGoAreFoundWithoutReadingEveryone)
{
    NetworkFixture fixture;
    constexpr int busyCount = 6;
    const auto busyOpenFiles = [&](int round) {
        for (int pid = 510; pid < 510 + busyCount; ++pid)
            fixture.proc.link(std::to_string(pid) + "/fd/" + std::to_string(100 + round),
                              "/dev/null");
    };
    fixture.process(500, "steady", kPerson, {7});
    fixture.process(501, "churn", kPerson, {8, 20, 21});
    for (int pid = 510; pid < 510 + busyCount; ++pid)
        fixture.process(pid, "busy", kPerson, {});
    std::int64_t steady = 100;
    fixture.dump = {
        {socket(7, steady, 10), socket(8, 0, 0), socket(20, 300, 2048), socket(21, 2048, 300)}};
    auto sampler = fixture.sampler();
    auto snapshot = sampler.capture(); // the first full pass reads everyone
    // What the churning process moved on the connections it closed, and those open now.
    constexpr std::int64_t perPair = 2 * (300 + 2048); // both connections, both ways
    std::int64_t churnClosed = 0;
    ASSERT_TRUE(usageOf(snapshot, 501));
    EXPECT_EQ(usageOf(snapshot, 501)->downloadBytes, 300 + 2048);

    // Twenty readings two seconds apart: a full pass falls among them.
    std::uint64_t inode = 30;
    constexpr std::uint64_t listener = 99; // a busy process's, not moving a byte
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        if (round >= 5)
            fixture.process(512, "busy", kPerson, {static_cast<int>(listener)});
        busyOpenFiles(round);
        // The two open connections closed and two more came, each end 300 bytes one way and
        // 2 KiB the other, with a third just opened.
        churnClosed += perPair;
        const auto a = inode++, b = inode++, fresh = inode++;
        fixture.process(501, "churn", kPerson,
                        {8, static_cast<int>(a), static_cast<int>(b), static_cast<int>(fresh)});
        steady += 100;
        fixture.dump = {{socket(7, steady, 10), socket(8, 0, 0), socket(a, 300, 2048),
                         socket(b, 2048, 300), socket(fresh, 0, 0)}};
        if (round >= 5)
            fixture.dump->push_back(socket(listener, 0, 0));
        // From its tenth reading on, the busy process's socket moves bytes: it is looked for
        // among everyone once, then is known.
        const bool listenerMoves = round >= 10;
        if (listenerMoves)
            fixture.dump->back() = socket(listener, 64, 0);
        fixture.now += 2;
        const auto listings = sampler.socketListingCount();
        snapshot = sampler.capture();
        const auto read = sampler.socketListingCount() - listings;
        if (round == 10)
            EXPECT_EQ(read, 4u); // that one, and the busy ones up to the socket's holder
        else
            EXPECT_EQ(read, 1u); // the churning process alone

        ASSERT_TRUE(usageOf(snapshot, 500));
        EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, steady);
        EXPECT_EQ(usageOf(snapshot, 500)->connectionCount, 1);
        const auto churn = usageOf(snapshot, 501);
        ASSERT_TRUE(churn);
        EXPECT_EQ(churn->downloadBytes + churn->uploadBytes, churnClosed + perPair);
        EXPECT_EQ(churn->connectionCount, 4); // the listener and the three it holds now
        if (listenerMoves) {
            ASSERT_TRUE(usageOf(snapshot, 512));
            EXPECT_EQ(usageOf(snapshot, 512)->downloadBytes, 64);
            EXPECT_EQ(snapshot.allProcesses().size(), 3u);
        } else {
            EXPECT_EQ(snapshot.allProcesses().size(), 2u);
        }
    }
}

// Between passes, a process whose files changed and that holds thousands of them is read only
// once the others have not shown the socket looked for: a new connection of a small process
// is placed without reading it; one of its own is still found, in the same capture.
TEST(LinuxNetworkSampler, AProcessHoldingThousandsOfFilesIsReadLast)
{
    NetworkFixture fixture;
    const auto manyFiles = [&](int pid, int count) {
        for (int fd = 1000; fd < 1000 + count; ++fd)
            fixture.proc.link(std::to_string(pid) + "/fd/" + std::to_string(fd), "/dev/null");
    };
    const auto bulky = static_cast<int>(LinuxNetworkSampler::bulkyListing) + 10;
    // Socket 7 is no TCP connection (the dumps never list it): 500 is no known holder.
    fixture.process(500, "sampler", kPerson, {7});
    manyFiles(500, bulky);
    fixture.process(501, "quiet", kPerson, {});
    // A connection of the person's that nobody holds: the first full pass reads everyone.
    fixture.dump = {{socket(98, 1, 1)}};
    auto sampler = fixture.sampler();
    sampler.capture();

    // Its files changed; a new process of the person's opened a connection that moved bytes.
    fixture.proc.link("500/fd/999", "/dev/null");
    fixture.process(520, "curl", kPerson, {11});
    fixture.dump = {{socket(11, 40, 4)}};
    fixture.now += 2;
    const auto listings = sampler.socketListingCount();
    auto snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount() - listings, 1u) << "the small process alone";
    ASSERT_TRUE(usageOf(snapshot, 520));
    EXPECT_EQ(usageOf(snapshot, 520)->downloadBytes, 40);

    // A connection nobody else holds: the process with thousands of files is read after all.
    fixture.process(500, "sampler", kPerson, {7, 12});
    manyFiles(500, bulky);
    fixture.dump = {{socket(11, 40, 4), socket(12, 50, 5)}};
    fixture.now += 2;
    snapshot = sampler.capture();
    ASSERT_TRUE(usageOf(snapshot, 500));
    EXPECT_EQ(usageOf(snapshot, 500)->downloadBytes, 50);
    EXPECT_EQ(usageOf(snapshot, 500)->connectionCount, 1);
}

// A process that swapped connections for as many new ones, the old ones younger than the
// dump its listing was compared with, holds as many files and no connection that vanished
// from the dumps: only a new reading of it shows its new connections, and that reading is
// taken before everyone else's.
TEST(LinuxNetworkSampler, AProcessThatSwappedConnectionsUnseenIsReadBeforeEveryone)
{
    NetworkFixture fixture;
    fixture.process(500, "steady", kPerson, {7});
    fixture.process(501, "churn", kPerson, {8, 40, 41}); // 40 and 41 opened after the dump
    for (int pid = 510; pid < 514; ++pid)
        fixture.process(pid, "busy", kPerson, {});
    fixture.dump = {{socket(7, 100, 10), socket(8, 0, 0)}};
    auto sampler = fixture.sampler();
    sampler.capture();

    fixture.process(501, "churn", kPerson, {8, 42, 43});
    for (int pid = 510; pid < 514; ++pid) // their files changed: a walk would read them
        fixture.proc.link(std::to_string(pid) + "/fd/100", "/dev/null");
    fixture.dump = {
        {socket(7, 200, 10), socket(8, 0, 0), socket(42, 300, 2048), socket(43, 2048, 300)}};
    fixture.now += 2;
    const auto listings = sampler.socketListingCount();
    const auto snapshot = sampler.capture();
    EXPECT_EQ(sampler.socketListingCount() - listings, 1u);
    const auto churn = usageOf(snapshot, 501);
    ASSERT_TRUE(churn);
    EXPECT_EQ(churn->downloadBytes, 2348);
    EXPECT_EQ(churn->connectionCount, 3);
}

TEST(LinuxNetworkSampler, AnApplicationKeepsItsQuietMainProcessBetweenFullPasses)
{
    NetworkFixture fixture;
    // The application's own program moves nothing; its network helper does.
    fixture.quietApplication("viewer", "Viewer", 700, 20);
    auto sampler = fixture.sampler();

    const auto mainOf = [](const NetworkSnapshot& snapshot) -> std::optional<std::int32_t> {
        for (const auto& app : snapshot.apps)
            if (app.id == "viewer" && app.mainProcess)
                return app.mainProcess->pid;
        return std::nullopt;
    };
    EXPECT_EQ(mainOf(sampler.capture()), 700);
    fixture.now += 2;
    EXPECT_EQ(mainOf(sampler.capture()), 700);
    EXPECT_EQ(sampler.socketWalkCount(), 1u);

    // The main process quit: the helper's traffic stays, with no main process to stop.
    std::filesystem::remove_all(fixture.proc.root() / "700");
    fixture.now += 2;
    const auto snapshot = sampler.capture();
    EXPECT_EQ(mainOf(snapshot), std::nullopt);
    ASSERT_EQ(snapshot.apps.size(), 1u);
    EXPECT_EQ(snapshot.apps[0].downloadBytes, 900);
}

TEST(LinuxNetworkSampler, AQuietMainProcessOfAProtectedApplicationIsNotStoppable)
{
    // The display server's own desktop entry: its program name is nothing the list knows, but
    // the application's name is.
    NetworkFixture fixture;
    fixture.quietApplication("org.freedesktop.Xwayland", "Xwayland", 710, 21);
    auto sampler = fixture.sampler();

    const auto snapshot = sampler.capture();
    ASSERT_EQ(snapshot.apps.size(), 1u);
    const auto& app = snapshot.apps[0];
    EXPECT_EQ(app.appName, "Xwayland");
    ASSERT_TRUE(app.mainProcess);
    EXPECT_EQ(app.mainProcess->pid, 710);
    EXPECT_FALSE(app.mainProcess->isTerminable);
    EXPECT_FALSE(app.isTerminable);
}

TEST(LinuxNetworkSampler, SandboxFailedDumpAndNoNetwork)
{
    NetworkFixture fixture;
    fixture.process(500, "curl", kPerson, {7});
    fixture.dump = {{socket(7, 1, 1)}};
    auto sandboxed = fixture.sampler(true);
    const auto inSandbox = sandboxed.capture();
    EXPECT_TRUE(inSandbox.apps.empty());
    EXPECT_FALSE(inSandbox.perAppAvailable);
    EXPECT_FALSE(inSandbox.terminationAvailable);
    EXPECT_EQ(inSandbox.note, std::nullopt);

    fixture.dump.reset();
    auto failing = fixture.sampler();
    const auto failed = failing.capture();
    EXPECT_TRUE(failed.apps.empty());
    EXPECT_FALSE(failed.perAppAvailable);
    EXPECT_EQ(failed.note, "Varnelle couldn't break your traffic down by app just now. The "
                           "totals above are real either way.");
    EXPECT_EQ(failed.totals.downloadBytes, 1000);

    fixture.sys.write("class/net/eth0/operstate", "down\n");
    EXPECT_EQ(failing.interfaceReading(), (InterfaceReading{"No active network", 0, 0, ""}));

    std::filesystem::remove_all(fixture.sys.root() / "class/net");
    try {
        failing.capture();
        FAIL();
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.description(),
                  "Varnelle couldn't read the list of network interfaces from Linux.");
    }
}

TEST(LinuxNetworkMonitor, RefusesInvalidPidsAndTheSandboxInAPlainSentence)
{
    NetworkFixture fixture;
    const auto processes = std::make_shared<LinuxProcessSampler>();
    const auto controller = std::make_shared<LinuxProcessController>(processes);
    const std::string sandbox = "Stopping processes isn't permitted in the sandboxed build.";
    const std::string invalid = "This process can't be stopped because its process ID isn't valid.";
    // No pid here may reach a real process: each is refused before anything is sent.
    const struct {
        bool sandboxed;
        int pid;
        const std::string& sentence;
    } cases[] = {
        {true, 0, sandbox}, {true, -3, sandbox}, {false, 0, invalid}, {false, -3, invalid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sandboxed " << c.sandboxed << ", pid " << c.pid);
        LinuxNetworkMonitor monitor(
            std::make_shared<LinuxNetworkSampler>(fixture.options(c.sandboxed)), controller);
        try {
            monitor.terminate(NetworkStopTarget{c.pid, std::nullopt, "ghost", std::nullopt}, {});
            ADD_FAILURE() << "not refused";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind(), NetworkError::Kind::notPermitted);
            EXPECT_EQ(error.description(), c.sentence);
        }
    }
}

std::optional<std::string> runForOutput(const std::vector<std::string>& argv)
{
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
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
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

TEST(LinuxNetworkSampler, LoopbackBytesAreAttributedToBothProcesses)
{
    constexpr long bytes = 1'234'567;
    TestChild receiver("tcp-listen:" + std::to_string(bytes));
    const auto port = std::stoi(receiver.readLine());
    TestChild sender("tcp-send:" + std::to_string(port) + ":" + std::to_string(bytes));
    ASSERT_EQ(sender.readLine(), "done");
    ASSERT_EQ(receiver.readLine(), "done");

    // The same figures whether the sampler reads processes on its own or through the kept
    // files of a process sampler; in the second case it opens no files of its own for them.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "through a process sampler's files" : "on its own");
        LinuxProcessSampler processes;
        const auto& files = processes.processFiles();
        ASSERT_TRUE(files->keepsHandles());
        LinuxNetworkSampler::Options options;
        options.isSandboxed = [] { return false; };
        options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
            platform::ProcFs(), [] { return ApplicationIndex(); });
        if (shared)
            options.files = files;
        LinuxNetworkSampler sampler(std::move(options));
        const auto snapshot = sampler.capture();
        ASSERT_TRUE(snapshot.perAppAvailable) << snapshot.note.value_or("");
        std::optional<NetworkProcessUsage> sent;
        std::optional<NetworkProcessUsage> received;
        for (const auto& process : snapshot.allProcesses()) {
            if (process.pid == sender.pid())
                sent = process;
            if (process.pid == receiver.pid())
                received = process;
        }
        ASSERT_TRUE(sent);
        ASSERT_TRUE(received);
        EXPECT_EQ(sent->uploadBytes, bytes);
        EXPECT_EQ(sent->downloadBytes, 0);
        EXPECT_EQ(received->downloadBytes, bytes);
        EXPECT_EQ(received->uploadBytes, 0);
        EXPECT_EQ(sent->connectionCount, 1);
        // The receiver holds its listening socket and the accepted connection.
        EXPECT_EQ(received->connectionCount, 2);
        // The capture went through every process of the machine once: through the shared
        // files those are kept there, and nothing is kept there without them.
        if (shared)
            EXPECT_GT(files->handleCount(), 2U);
        else
            EXPECT_EQ(files->handleCount(), 0U);
        if (!shared)
            continue;

        // `ss -tin` reads the same kernel counters; its bytes_acked also counts the SYN's
        // byte of sequence space, so the two agree to exactly that one byte.
        const auto ss = runForOutput({"ss", "-tin", "dport", "=", ":" + std::to_string(port)});
        if (!ss) {
            GTEST_SKIP() << "ss is not installed";
        }
        std::smatch match;
        ASSERT_TRUE(std::regex_search(*ss, match, std::regex("bytes_acked:([0-9]+)"))) << *ss;
        EXPECT_EQ(std::stoll(match[1].str()), sent->uploadBytes + 1);
    }
}

// Loopback connections made by this process, both ends its own: a listener and what it
// accepts, each transfer read to its end before the next step.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof m_address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), length) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&m_address), &length) != 0) {
            ::close(m_listener);
            m_listener = -1;
        }
    }
    ~LoopbackServer()
    {
        for (const auto& [client, server] : m_open) {
            ::close(client);
            ::close(server);
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool ok() const { return m_listener >= 0; }

    // A new connection, as (client, server); -1s when it fails.
    std::pair<int, int> connect()
    {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) !=
            0) {
            ::close(client);
            return {-1, -1};
        }
        const int server = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        m_open.emplace_back(client, server);
        return m_open.back();
    }
    // `bytes` from one end to the other, all of them read.
    static bool send(int from, int to, std::size_t bytes)
    {
        const std::string data(bytes, 'v');
        std::string sink(65536, '\0');
        std::size_t written = 0;
        std::size_t read = 0;
        while (read < bytes) {
            if (written < bytes) {
                const auto n = ::send(from, data.data() + written,
                                      std::min<std::size_t>(bytes - written, 65536), MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN)
                    return false;
                written += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            const auto n = ::recv(to, sink.data(), sink.size(), written < bytes ? MSG_DONTWAIT : 0);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return false;
            read += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return true;
    }
    // Closes a connection as a client that is done does: the client first, then the server
    // once it read the end.
    bool close(std::pair<int, int> connection)
    {
        std::erase(m_open, connection);
        ::close(connection.first);
        char sink[16];
        const bool ended = ::recv(connection.second, sink, sizeof sink, 0) == 0;
        ::close(connection.second);
        return ended;
    }

private:
    int m_listener = -1;
    sockaddr_in m_address{};
    std::vector<std::pair<int, int>> m_open;
};

// Every byte this process moves over loopback counts, both ends being its own: on a connection
// that stays open, on one whose last bytes came after the last reading, on one a reading saw
// before it had moved anything, and on connections opened and closed between two readings,
// which no reading sees at all. Only this process's figures are compared, so other programs'
// traffic changes nothing.
TEST(LinuxNetworkSampler, CountsEveryByteOfConnectionsThatCloseBetweenReadings)
{
    LoopbackServer server;
    ASSERT_TRUE(server.ok()) << std::strerror(errno);
    const auto steady = server.connect();
    const auto finishing = server.connect();
    const auto quiet = server.connect();
    ASSERT_GE(quiet.second, 0) << std::strerror(errno);
    ASSERT_TRUE(LoopbackServer::send(steady.first, steady.second, 1000));
    ASSERT_TRUE(LoopbackServer::send(finishing.second, finishing.first, 2000));

    LinuxNetworkSampler::Options options;
    options.isSandboxed = [] { return false; };
    options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
        platform::ProcFs(), [] { return ApplicationIndex(); });
    LinuxNetworkSampler sampler(std::move(options));
    const auto mine = [&]() -> std::optional<ByteCounters> {
        const auto usage = usageOf(sampler.capture(), ::getpid());
        if (!usage)
            return std::nullopt;
        return ByteCounters{usage->downloadBytes, usage->uploadBytes};
    };
    // Reads until this process's figures are `moved` each way (each end is this process's:
    // every byte is once received and once sent by it), failing at once on a figure past
    // that. The kernel counts a byte sent once its acknowledgement is in, and reports a freed
    // socket a moment after it is freed. A freed socket's bytes received may be one short:
    // the kernel's notice does not say whether the peer's closing byte, which it counts with
    // them, came in.
    const auto expectMoved = [&](std::int64_t moved, std::int64_t freed) {
        std::optional<ByteCounters> now;
        for (int attempt = 0; attempt < 300; ++attempt) {
            now = mine();
            ASSERT_TRUE(now);
            ASSERT_LE(now->received, moved);
            ASSERT_LE(now->sent, moved);
            if (now->sent == moved && now->received >= moved - freed)
                return;
            ::usleep(20'000);
        }
        EXPECT_EQ(now->sent, moved);
        EXPECT_GE(now->received, moved - freed);
    };
    std::int64_t moved = 3000;
    ASSERT_NO_FATAL_FAILURE(expectMoved(moved, 0));

    ASSERT_TRUE(LoopbackServer::send(steady.first, steady.second, 300'000));
    ASSERT_TRUE(LoopbackServer::send(steady.second, steady.first, 40'000));
    ASSERT_TRUE(LoopbackServer::send(finishing.second, finishing.first, 250'000));
    ASSERT_TRUE(server.close(finishing));
    ASSERT_TRUE(LoopbackServer::send(quiet.first, quiet.second, 700));
    ASSERT_TRUE(LoopbackServer::send(quiet.second, quiet.first, 90'000));
    ASSERT_TRUE(server.close(quiet));
    moved += 300'000 + 40'000 + 250'000 + 700 + 90'000;
    for (int request = 0; request < 8; ++request) {
        const auto brief = server.connect();
        ASSERT_GE(brief.second, 0) << std::strerror(errno);
        ASSERT_TRUE(LoopbackServer::send(brief.first, brief.second, 500));
        ASSERT_TRUE(LoopbackServer::send(brief.second, brief.first, 64'000 + request));
        ASSERT_TRUE(server.close(brief));
        moved += 500 + 64'000 + request;
    }

    expectMoved(moved, 2 * (2 + 8)); // both ends of ten connections
}

// A process of this test's own making that holds one end of a loopback connection: forked
// with the socket, it closes every other file it inherited and waits, its socket open, until
// it is killed. The parent's copy is closed, so the child alone holds the socket.
class SocketKeeper {
public:
    explicit SocketKeeper(int socket)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls safe after a fork in a threaded process: closes, a write, a wait.
            for (int fd = 3; fd < 65536; ++fd)
                if (fd != socket && fd != ready[1])
                    ::close(fd);
            (void)!::write(ready[1], "k", 1);
            ::close(ready[1]);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        m_ok = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~SocketKeeper() { end(); }
    SocketKeeper(const SocketKeeper&) = delete;
    SocketKeeper& operator=(const SocketKeeper&) = delete;

    bool ok() const { return m_ok; }
    pid_t pid() const { return m_pid; }
    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};

// A full pass reads every process of the machine, kernel threads too (most of a quiet
// machine's processes, and root's). A kernel thread stays one while it runs and holds no
// files, so later passes only ask whether it still runs, through a process handle the first
// opened for each (its kept stat read once more, to be sure it is the same thread): from the
// second on, each process of the machine but those is read.
TEST(LinuxNetworkSampler, AKernelThreadAFullPassReadIsOnlySeenToRunByTheNext)
{
    const platform::ProcFs proc;
    std::set<pid_t> kernelThreads;
    for (const pid_t pid : proc.processIDs())
        if (const auto reading = proc.readProcess(pid, platform::ProcFs::Detail::owner);
            reading && reading->stat.isKernelThread())
            kernelThreads.insert(pid);
    // Processes come and go on a busy machine between the pass and this test's own listing.
    constexpr std::size_t kSlack = 16;
    if (kernelThreads.size() <= 2 * kSlack)
        GTEST_SKIP() << "too few kernel threads in sight: " << kernelThreads.size();
    auto files = std::make_shared<platform::ProcessFileCache>(proc);
    ASSERT_TRUE(files->keepsHandles());

    double now = 100;
    LinuxNetworkSampler::Options options;
    options.isSandboxed = [] { return false; };
    options.clock = [&now] { return now; };
    options.dumpTcp = [](int*) { return std::optional(std::vector<TcpSocketCounters>{}); };
    options.closedTcp = [] { return std::vector<TcpSocketCounters>{}; };
    options.files = files;
    options.resolver =
        std::make_shared<LinuxProcessIdentityResolver>(proc, [] { return ApplicationIndex(); });
    LinuxNetworkSampler sampler(std::move(options));
    for (int pass = 1; pass <= 4; ++pass) {
        SCOPED_TRACE(pass);
        const auto before = files->statReadCount();
        sampler.capture();
        const auto reads = files->statReadCount() - before;
        const auto listed = files->processIDs();
        const auto stillThere = std::count_if(listed.begin(), listed.end(),
                                              [&](pid_t pid) { return kernelThreads.count(pid); });
        if (pass == 1)
            EXPECT_GE(reads + kSlack, listed.size()) << "every process is read";
        else
            EXPECT_LE(reads + static_cast<std::size_t>(stillThere), listed.size() + kSlack)
                << reads << " read of " << listed.size() << " with " << stillThere
                << " kernel threads";
        now += std::chrono::duration<double>(LinuxNetworkSampler::fullPassInterval).count() + 1;
    }
}

// Who holds each socket is followed on real loopback connections between full passes, as the
// sampler keeps its listings: a new connection of a process already known to hold one, a
// connection handed to another process (which then counts all of it), and a process that
// ends (its row goes). Only this process's and its child's figures are compared.
TEST(LinuxNetworkSampler, FollowsRealSocketsToTheirHoldersBetweenFullPasses)
{
    LoopbackServer server;
    ASSERT_TRUE(server.ok()) << std::strerror(errno);
    const auto first = server.connect();
    ASSERT_GE(first.second, 0) << std::strerror(errno);
    ASSERT_TRUE(LoopbackServer::send(first.first, first.second, 1000));

    double now = 100;
    LinuxNetworkSampler::Options options;
    options.isSandboxed = [] { return false; };
    options.clock = [&now] { return now; };
    options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
        platform::ProcFs(), [] { return ApplicationIndex(); });
    LinuxNetworkSampler sampler(std::move(options));
    // Reads every two seconds of the sampler's clock (never a full pass after the first)
    // until `holds` says the snapshot shows what is looked for; the kernel counts a byte sent
    // once it is acknowledged.
    NetworkSnapshot snapshot;
    const auto readUntil = [&](const std::function<bool()>& holds) {
        for (int attempt = 0; attempt < 300; ++attempt) {
            snapshot = sampler.capture();
            now += 0.05;
            if (holds())
                return true;
            ::usleep(20'000);
        }
        return false;
    };
    const auto moved = [&](pid_t pid) {
        const auto usage = usageOf(snapshot, pid);
        return usage ? ByteCounters{usage->downloadBytes, usage->uploadBytes} : ByteCounters{};
    };
    const pid_t self = ::getpid();
    ASSERT_TRUE(readUntil([&] {
        return moved(self) == ByteCounters{1000, 1000};
    })) << moved(self).received
        << " " << moved(self).sent;
    const auto walks = sampler.socketWalkCount();

    // A new connection of this process, already known to hold one: found at the next reading.
    const auto second = server.connect();
    ASSERT_GE(second.second, 0) << std::strerror(errno);
    ASSERT_TRUE(LoopbackServer::send(second.second, second.first, 5000));
    ASSERT_TRUE(readUntil([&] {
        return moved(self) == ByteCounters{6000, 6000};
    })) << moved(self).received
        << " " << moved(self).sent;
    EXPECT_GT(sampler.socketWalkCount(), walks);

    // A connection this process was seen holding, handed to a child: the child counts all of
    // it, the bytes before the hand-over included, and this process the other end.
    const auto third = server.connect();
    ASSERT_GE(third.second, 0) << std::strerror(errno);
    ASSERT_TRUE(LoopbackServer::send(third.second, third.first, 300));
    ASSERT_TRUE(readUntil([&] { return moved(self) == ByteCounters{6300, 6300}; }));
    SocketKeeper keeper(third.first);
    ASSERT_TRUE(keeper.ok()) << std::strerror(errno);
    ::close(third.first);
    const std::string data(7000, 'v');
    ASSERT_EQ(::send(third.second, data.data(), data.size(), 0), 7000) << std::strerror(errno);
    ASSERT_TRUE(readUntil([&] {
        return moved(keeper.pid()) == ByteCounters{7300, 0} &&
               moved(self) == ByteCounters{6000, 13300};
    })) << moved(keeper.pid()).received
        << " " << moved(self).received << " " << moved(self).sent;
    EXPECT_EQ(usageOf(snapshot, keeper.pid())->connectionCount, 1);

    // The child ends: its row goes, and what this process moved stays as it was.
    const pid_t child = keeper.pid();
    keeper.end();
    ASSERT_TRUE(readUntil([&] { return !usageOf(snapshot, child); }));
    EXPECT_EQ(moved(self).sent, 13300);
}

} // namespace
} // namespace varnelle
